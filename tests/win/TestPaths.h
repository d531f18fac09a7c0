#pragma once

#include <string>

// Folders the test runner names on the command line as Unix paths, seen through Wine's Z: drive.
struct TestPaths {
    std::wstring fixtures;
    std::wstring exe;
    std::wstring xdrop;  // the Linux tool that drops files from the X side; empty when not built

    static TestPaths& Get()
    {
        static TestPaths paths;
        return paths;
    }

    static std::wstring ToWindows(const std::string& unixPath)
    {
        std::wstring out = L"Z:";
        for (char c : unixPath)
            out += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
        return out;
    }

    // Takes --fixtures=DIR, --exe=PATH and --xdrop=PATH out of argv.
    void Parse(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg.rfind("--fixtures=", 0) == 0)
                fixtures = ToWindows(arg.substr(11));
            else if (arg.rfind("--exe=", 0) == 0)
                exe = ToWindows(arg.substr(6));
            else if (arg.rfind("--xdrop=", 0) == 0 && arg.size() > 8)
                xdrop = ToWindows(arg.substr(8));
        }
    }
};
