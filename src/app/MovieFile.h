#pragma once

// The temporary file the player movie is written to, once per run.

#include <random>
#include <string>

namespace qintaro::app {

constexpr int kFirstMovieNumber = 187;
constexpr int kLastMovieNumber = 100186;
constexpr int kMovieFileDraws = 16;

// The user's temporary folder as the system gives it (ending in "\"), at any length; "" when
// the system has none.
std::wstring TempFolder();

// Seconds since local midnight: the seed of the number draw.
unsigned SecondsSinceMidnight();

// One drawn file number, from 187 to 100186.
int DrawMovieNumber(std::mt19937& generator);

// Creates a new, empty file named `folder` + a drawn number and returns its path. The file is
// created exclusively: when the name is taken (or refused), another number is drawn, up to
// kMovieFileDraws times in all, so no other file is ever touched. "" when no file could be
// created.
std::wstring CreateMovieFile(const std::wstring& folder, unsigned seed);

}  // namespace qintaro::app
