// Encrypts a file the way the game module is stored (AES-ECB with PKCS7 padding), for the build and
// the resource packer.
//
//   hotload-encrypt (--key KEY | --key-file FILE | --default-key) INPUT OUTPUT
//
// The key has 16 characters. --key-file reads it from the first line of a file, which keeps it out of
// the process list and the shell history; --default-key uses the build's default module key.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hotload/DllMgr.h"
#include "hotload/HStream.h"
#include "platform/base/Exception.h"

namespace {

int Usage() {
    std::cerr << "usage: hotload-encrypt (--key KEY | --key-file FILE | --default-key) INPUT OUTPUT\n";
    return 2;
}

std::optional<std::string> KeyFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> key;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--key" || arg == "--key-file") && i + 1 < argc) {
            if (key) return Usage();
            std::string value = argv[++i];
            key = arg == "--key" ? std::optional<std::string>(value) : KeyFromFile(value);
            if (!key) {
                std::cerr << "hotload-encrypt: cannot read the key file " << value << "\n";
                return 1;
            }
        } else if (arg == "--default-key") {
            if (key) return Usage();
            key = Halcyra::Core::HStream::DefaultKey();
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (!key || files.size() != 2) return Usage();

    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::cerr << "hotload-encrypt: cannot read " << files[0] << "\n";
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        Halcyra::Core::DllMgr::SimulateEncryption(bytes, *key);
    } catch (const engine::Exception& e) {
        std::cerr << "hotload-encrypt: " << e.Message() << "\n";
        return 1;
    }
    // A key of 16 characters but not 16, 24 or 32 bytes fails inside AES and leaves nothing.
    if (bytes.empty()) {
        std::cerr << "hotload-encrypt: encryption failed (the key must be 16, 24 or 32 bytes in UTF-8)\n";
        return 1;
    }
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "hotload-encrypt: cannot write " << files[1] << "\n";
        return 1;
    }
    return 0;
}
