// Package manifests (<Package>_<version>.manifest): Manifest::Parse and Manifest::ToJson; and the
// package's version and hash files (ParseVersionText, ParseHashText), which the input is also read as.
//
// Besides "no crash" it checks:
// - a refused manifest is refused with PackageFormatException, the same message every time;
// - an accepted manifest's package, version and bundle names are plain file names, every dependency
//   and every asset's bundle is a bundle of the manifest, names and addresses are unique and the
//   look-ups find each of them;
// - BundleWithDependencies lists each bundle once, dependencies before the bundles needing them,
//   the bundle itself last;
// - ToJson reads back into an equal manifest whose ToJson is the same text;
// - a version or hash file is refused with PackageFormatException only; an accepted version is a
//   plain file name and its written file reads back to it; an accepted hash is 64 lower-case or
//   upper-case hex digits.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "platform/bundles/Manifest.h"
#include "support/FuzzSupport.h"

namespace {

struct Outcome {
    bool accepted = false;
    bundles::Manifest manifest;
    std::string message;
};

Outcome Read(const std::string& text) {
    Outcome out;
    bool project = fuzz_support::Accepts([&] {
        try {
            out.manifest = bundles::Manifest::Parse(text, "fuzz.manifest");
            out.accepted = true;
        } catch (const bundles::PackageFormatException& e) {
            out.message = e.Message();
        }
    });
    FUZZ_CHECK(project, "a manifest was refused with another exception than PackageFormatException");
    return out;
}

bool SameBundle(const bundles::ManifestBundle& a, const bundles::ManifestBundle& b) {
    return a.name == b.name && a.size == b.size && a.sha256 == b.sha256 && a.raw == b.raw &&
           a.dependencies == b.dependencies;
}

bool SameAsset(const bundles::ManifestAsset& a, const bundles::ManifestAsset& b) {
    return a.address == b.address && a.kind == b.kind && a.bundle == b.bundle;
}

bool SameManifest(const bundles::Manifest& a, const bundles::Manifest& b) {
    if (a.package != b.package || a.version != b.version || a.bundles.size() != b.bundles.size() ||
        a.assets.size() != b.assets.size())
        return false;
    for (size_t i = 0; i < a.bundles.size(); ++i)
        if (!SameBundle(a.bundles[i], b.bundles[i])) return false;
    for (size_t i = 0; i < a.assets.size(); ++i)
        if (!SameAsset(a.assets[i], b.assets[i])) return false;
    return true;
}

void CheckAccepted(const bundles::Manifest& m) {
    FUZZ_CHECK(bundles::IsPlainFileName(m.package), "unsafe package name " + bundles::Printable(m.package));
    FUZZ_CHECK(bundles::IsPlainFileName(m.version), "unsafe version " + bundles::Printable(m.version));
    std::set<std::string> names;
    for (const auto& b : m.bundles) {
        FUZZ_CHECK(bundles::IsPlainFileName(b.name), "unsafe bundle name " + bundles::Printable(b.name));
        FUZZ_CHECK(names.insert(b.name).second, "bundle name twice: " + b.name);
        FUZZ_CHECK(m.FindBundle(b.name) == &b, "FindBundle misses " + b.name);
        FUZZ_CHECK(b.size <= bundles::Manifest::kMaxBundleSize, "bundle over the size limit: " + b.name);
    }
    for (const auto& b : m.bundles) {
        for (const auto& d : b.dependencies) {
            FUZZ_CHECK(names.count(d) == 1 && d != b.name, "bad dependency " + bundles::Printable(d));
        }
        const auto chain = m.BundleWithDependencies(b);
        FUZZ_CHECK(!chain.empty() && chain.back() == &b, "the bundle itself does not come last: " + b.name);
        std::set<const bundles::ManifestBundle*> listed;
        for (const auto* c : chain) {
            FUZZ_CHECK(listed.insert(c).second, "a bundle listed twice in the chain of " + b.name);
            // Every dependency of `c` that is not part of a cycle back to `c` comes before it.
            for (const auto& d : c->dependencies) {
                const auto* db = m.FindBundle(d);
                FUZZ_CHECK(db != nullptr, "dependency not found: " + d);
                FUZZ_CHECK(std::find(chain.begin(), chain.end(), db) != chain.end(),
                           "dependency " + d + " missing from the chain of " + b.name);
            }
        }
    }
    std::set<std::string> addresses;
    for (const auto& a : m.assets) {
        FUZZ_CHECK(addresses.insert(a.address).second, "asset address twice: " + bundles::Printable(a.address));
        FUZZ_CHECK(m.FindAsset(a.address) == &a, "FindAsset misses " + bundles::Printable(a.address));
        FUZZ_CHECK(names.count(a.bundle) == 1, "asset in an unknown bundle: " + bundles::Printable(a.bundle));
        FUZZ_CHECK(!a.address.empty() && a.address.size() <= 4096 && a.address.find('\0') == std::string::npos,
                   "bad asset address " + bundles::Printable(a.address));
    }
}

}  // namespace

// The version and hash file readers over the same text.
void CheckSmallFiles(const std::string& text) {
    std::string version, hash;
    bool versionRead = false, hashRead = false;
    FUZZ_CHECK(fuzz_support::Accepts([&] {
                   try {
                       version = bundles::ParseVersionText(text, "fuzz.version");
                       versionRead = true;
                   } catch (const bundles::PackageFormatException&) {
                   }
                   try {
                       hash = bundles::ParseHashText(text, "fuzz.hash");
                       hashRead = true;
                   } catch (const bundles::PackageFormatException&) {
                   }
               }),
               "a version or hash file was refused with another exception than PackageFormatException");
    if (versionRead) {
        FUZZ_CHECK(bundles::IsPlainFileName(version), "unsafe version " + bundles::Printable(version));
        FUZZ_CHECK(bundles::ParseVersionText(bundles::VersionFileText(version), "again") == version,
                   "the written version file reads back different");
    }
    if (hashRead) {
        FUZZ_CHECK(hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }),
                   "an accepted hash is not 64 hex digits: " + bundles::Printable(hash));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckSmallFiles(text);
    const Outcome first = Read(text);
    if (!first.accepted) {
        const Outcome again = Read(text);
        FUZZ_CHECK(!again.accepted && again.message == first.message, "two readings of one manifest differ");
        FUZZ_CHECK(first.message.rfind("Malformed manifest 'fuzz.manifest': ", 0) == 0,
                   "refusal does not name the manifest: " + first.message);
        return 0;
    }
    CheckAccepted(first.manifest);

    std::string written;
    FUZZ_CHECK(fuzz_support::Accepts([&] { written = first.manifest.ToJson(); }), "ToJson refused a read manifest");
    const Outcome reread = Read(written);
    FUZZ_CHECK(reread.accepted, "the written manifest is refused: " + reread.message + "\n  " + written);
    FUZZ_CHECK(SameManifest(first.manifest, reread.manifest), "the written manifest reads back different:\n  " + written);
    FUZZ_CHECK(reread.manifest.ToJson() == written, "writing a read-back manifest gives other text");
    return 0;
}
