/*
 * Saves the picture on screen as a PNG file in the user's Pictures folder, never overwriting an
 * existing file. EncodePng builds the whole PNG in memory through WIC, inside a ComScope that
 * lasts only for the encoding. SavePictureFile then tries numbered names from 1 up to kMostCopies
 * and creates each one only if it does not exist. It writes the bytes to the first name that is
 * free and deletes that file again if the write is short. Every failure comes back as text for the
 * user, with the system's wording from ErrorText.
 */
#include "player/win32/PictureFile.h"

#include <windows.h>
#include <shlobj.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <vector>

#include "player/watch/PictureName.h"
#include "player/win32/FolderVideos.h"
#include "toolkit/UniqueHandle.h"

using Microsoft::WRL::ComPtr;

namespace qintaro::player {
namespace {

constexpr int kMostCopies = 9999;  // " (9999)": past that, the folder is taken as full of them

// COM on this thread for as long as the object lives, if it was not there already.
struct ComScope {
    // S_FALSE, meaning COM was already initialised in this mode, counts as success and is balanced
    // by CoUninitialize. A failure such as RPC_E_CHANGED_MODE leaves the thread's existing
    // apartment as it was.
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComScope()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

// The picture as a PNG file's bytes: 24-bit colour (the pictures are opaque), in memory.
HRESULT EncodePng(const engine::Engine::Picture& picture, std::vector<std::uint8_t>& png)
{
    ComPtr<IWICImagingFactory> factory;
    // Each step runs only while hr is still a success, so the first failure is what the function
    // returns.
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    ComPtr<IStream> stream;
    if (SUCCEEDED(hr))
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ComPtr<IWICBitmapEncoder> encoder;
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    ComPtr<IWICBitmapFrameEncode> frame;
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(UINT(picture.width), UINT(picture.height));
    // SetPixelFormat may replace the format with the closest one the encoder takes. The branches
    // below follow what it chose.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr)) {
        if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
            // B, G, R of each pixel, rows top down as the picture's.
            const UINT stride = UINT(picture.width) * 3;
            // Drops the fourth byte of each source pixel. A width of 640 gives a row of 1920
            // bytes.
            std::vector<std::uint8_t> row(stride);
            for (int y = 0; SUCCEEDED(hr) && y < picture.height; ++y) {
                // Rows are picture.stride bytes apart, which can be more than width * 4.
                const std::uint8_t* from = picture.pixels.data() + std::size_t(picture.stride) * std::size_t(y);
                for (int x = 0; x < picture.width; ++x) {
                    row[std::size_t(x) * 3] = from[x * 4];
                    row[std::size_t(x) * 3 + 1] = from[x * 4 + 1];
                    row[std::size_t(x) * 3 + 2] = from[x * 4 + 2];
                }
                // Written one row at a time, so only one row's copy is held in memory.
                hr = frame->WritePixels(1, stride, stride, row.data());
            }
        } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) || IsEqualGUID(format, GUID_WICPixelFormat32bppBGR)) {
            // A 32-bit format takes the source rows as they are, padding included.
            hr = frame->WritePixels(UINT(picture.height), UINT(picture.stride), UINT(picture.pixels.size()),
                                    const_cast<BYTE*>(picture.pixels.data()));
        } else {
            hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
    }
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(hr))
        hr = GetHGlobalFromStream(stream.Get(), &memory);
    STATSTG stat{};
    if (SUCCEEDED(hr))
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) {
        const void* bytes = GlobalLock(memory);
        if (!bytes)
            return E_OUTOFMEMORY;
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        png.assign(begin, begin + stat.cbSize.QuadPart);
        GlobalUnlock(memory);
    }
    return hr;
}

}  // namespace

std::wstring PicturesFolder()
{
    PWSTR path = nullptr;
    std::wstring out;
    // The string must be freed with CoTaskMemFree whether or not the call succeeded. Freeing null
    // does nothing.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path)) && path)
        out = path;
    CoTaskMemFree(path);
    return out;
}

SavedPicture SavePictureFile(const engine::Engine::Picture& picture, const std::wstring& videoName)
{
    SavedPicture out;
    // Checked before the folder lookup and the encoding, which would be wasted on an empty
    // picture.
    if (picture.pixels.empty() || picture.width <= 0 || picture.height <= 0) {
        out.error = L"There is no picture to save";
        return out;
    }
    const std::wstring folder = PicturesFolder();
    if (folder.empty()) {
        out.error = L"The picture was not saved: there is no Pictures folder";
        return out;
    }
    std::vector<std::uint8_t> png;
    try {
        // COM is needed only while encoding, and the scope ends before any file is made.
        const ComScope com;
        const HRESULT hr = EncodePng(picture, png);
        if (FAILED(hr)) {
            // An HRESULT is passed as a system error code, and FormatMessage has text for many of
            // them.
            out.error = L"The picture could not be made into a PNG file: " + ErrorText(DWORD(hr));
            return out;
        }
    } catch (const std::bad_alloc&) {
        out.error = L"The picture was not saved: not enough memory";
        return out;
    }
    // The header describes numbered copies as " (2)" and so on. PictureFileName builds each name
    // from the video's name, the picture's time and the copy number.
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        const std::wstring path = folder + L"\\" + watch::PictureFileName(videoName, picture.pts, copy);
        // Made only when nothing of that name is there.
        toolkit::KernelHandle file = toolkit::OwnFile(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            // A taken name moves on to the next number. Any other error, such as access denied,
            // ends the attempt.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            out.error = L"The picture could not be saved in " + folder + L": " + ErrorText(error);
            return out;
        }
        DWORD written = 0;
        if (!WriteFile(file.get(), png.data(), DWORD(png.size()), &written, nullptr) || written != png.size()) {
            const DWORD error = GetLastError();
            // The part written goes: the file is ours, made a moment ago.
            file.reset();
            DeleteFileW(path.c_str());
            // A short write can report success with no error code, so ERROR_WRITE_FAULT stands in
            // for it.
            out.error = L"The picture could not be saved in " + folder + L": " + ErrorText(error ? error : ERROR_WRITE_FAULT);
            return out;
        }
        out.path = path;
        return out;
    }
    // Reached only when every name from copy 1 to kMostCopies already exists.
    out.error = L"The picture was not saved: " + folder + L" holds too many pictures of this name";
    return out;
}

}  // namespace qintaro::player
