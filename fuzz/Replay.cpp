// Replays inputs through a fuzz target's entry point without libFuzzer: every file in the
// folders and files named on the command line, once each. A fault ends the run as it would the
// fuzzer; an input that no longer faults passes. Built natively with the normal compiler, and in
// the sanitizer builds, so the inputs kept in fuzz/regressions/ run with every test run.
//
// A named folder or file that is missing, or a folder with no file in it, fails the run: a replay
// with nothing to replay would pass whatever the target does. "--max-bytes=N" before a folder
// leaves out the files of that folder (and the folders after it) larger than N bytes, as the
// fuzzer's own seeds do; a file named alone is always replayed. Under LeakSanitizer each input is
// checked for leaks as soon as it has run, so a report names the input that caused it.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QINTARO_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QINTARO_LEAK_CHECK)
#define QINTARO_LEAK_CHECK 1
#endif
#ifdef QINTARO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    std::uintmax_t maxBytes = UINTMAX_MAX;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string option = "--max-bytes=";
        if (argument.rfind(option, 0) == 0) {
            maxBytes = std::strtoumax(argument.c_str() + option.size(), nullptr, 10);
            continue;
        }
        const std::filesystem::path path = argument;
        std::size_t found = 0;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                // Another test may add or take away a file of the folder meanwhile.
                std::error_code ec;
                if (entry.is_regular_file(ec) && entry.file_size(ec) <= maxBytes && !ec) {
                    inputs.push_back(entry.path());
                    ++found;
                }
            }
        } else if (std::filesystem::is_regular_file(path)) {
            inputs.push_back(path);
            found = 1;
        }
        if (found == 0) {
            std::fprintf(stderr, "nothing to replay in %s (missing, or an empty folder)\n", path.c_str());
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 1;
    }
    int leaking = 0;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::printf("%s (%zu bytes)\n", path.filename().string().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
#ifdef QINTARO_LEAK_CHECK
        if (__lsan_do_recoverable_leak_check() != 0) {
            std::printf("  leaked: %s\n", path.filename().string().c_str());
            std::fflush(stdout);
            ++leaking;
        }
#endif
    }
    std::printf("%zu inputs replayed, %d leaking\n", inputs.size(), leaking);
    std::fflush(stdout);
    return leaking == 0 ? 0 : 1;
}
