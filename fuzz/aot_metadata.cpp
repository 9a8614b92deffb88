// Supplementary metadata files of the ahead-of-time libraries (downloaded with the game module).
//
// The input is a metadata file. A file the reader accepts formats back to the same bytes (with a
// final line feed) and parses again to the same record; a refused file leaves the record it was
// given as it was. Registering the file in both modes agrees with the reader: a refused file is
// refused with the same code and leaves the runtime's table empty; an accepted one registers its
// library with exactly its types (superset mode twice adds nothing).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/runtime/AotMetadata.h"
#include "platform/runtime/ModuleAbi.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/FuzzSupport.h"

using runtime::AotMetadata;
using runtime::MetadataMode;
using runtime::MetadataResult;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    AotMetadata parsed{"untouched", 7, {"Sentinel"}};
    const MetadataResult result = runtime::ParseAotMetadata(bytes, parsed);
    if (result != MetadataResult::Ok) {
        FUZZ_CHECK(result == MetadataResult::BadFormat, "the reader answers Ok or BadFormat");
        FUZZ_CHECK(parsed.library == "untouched" && parsed.interfaceVersion == 7 && parsed.types.size() == 1,
                   "a refused file leaves the record as it was");
    } else {
        const std::string formatted = runtime::FormatAotMetadata(parsed);
        std::string input(reinterpret_cast<const char*>(data), size);
        if (input.back() != '\n') input += '\n';
        FUZZ_CHECK(formatted == input, "an accepted file formats back to its bytes");
        AotMetadata again;
        FUZZ_CHECK(runtime::ParseAotMetadata(std::span(reinterpret_cast<const uint8_t*>(formatted.data()), formatted.size()),
                                             again) == MetadataResult::Ok,
                   "the formatted file parses");
        FUZZ_CHECK(again.library == parsed.library && again.interfaceVersion == parsed.interfaceVersion &&
                       again.types == parsed.types,
                   "the formatted file parses to the same record");
    }

    for (MetadataMode mode : {MetadataMode::Consistent, MetadataMode::Superset}) {
        runtime::ModuleRuntime rt;
        const MetadataResult first = rt.RegisterAotMetadata(bytes, mode);
        if (result != MetadataResult::Ok) {
            FUZZ_CHECK(first == result && rt.MetadataCount() == 0, "a refused file registers nothing");
            continue;
        }
        if (parsed.interfaceVersion != runtime::abi::kInterfaceVersion) {
            FUZZ_CHECK(first == MetadataResult::InterfaceMismatch && rt.MetadataCount() == 0,
                       "a file for another interface registers nothing");
            continue;
        }
        FUZZ_CHECK(first == MetadataResult::Ok, "an accepted file registers");
        FUZZ_CHECK(rt.RegisterAotMetadata(bytes, mode) == MetadataResult::Ok, "the same file registers again");
        const AotMetadata* known = rt.FindMetadata(parsed.library);
        FUZZ_CHECK(known != nullptr && known->types == parsed.types && rt.MetadataCount() == 1,
                   "the library holds exactly the file's types");
    }
    return 0;
}
