/*
 * Turns a folder of loose asset files into a package folder. Rules text becomes an ordered list of
 * placements; a file's address then sends it either into the writer of a named group or into a
 * list of raw files. The finished bytes are hashed, and the hashes supply both the output names
 * and the manifest entries. Output stays in memory until the manifest has passed its checks, so a
 * rule or manifest fault leaves the output folders untouched.
 */
#include "platform/bundles/PackageBuilder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/bundles/BundleFile.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/AtomicFile.h"

namespace bundles {
namespace {

// Matches whole path parts: "A/UI" or "A/UI/" takes "A/UI/x.png" but neither "A/UIRes/x.png" nor
// the address "A/UI" itself.
bool UnderFolder(std::string_view address, std::string_view folder) {
    if (folder == "*") return true;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // The length test comes first because it keeps address[folder.size()] inside the text.
    return address.size() > folder.size() && address.substr(0, folder.size()) == folder && address[folder.size()] == '/';
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw engine::IOException("Cannot read '" + file.string() + "'");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    files::WriteFileAtomically(file.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// "HotUpdate.dll.bytes" -> "HotUpdate.dll_<hash>.bytes", with unsafe characters replaced.
std::string RawFileName(std::string_view address, const std::string& hash32) {
    // Without a '/' the search gives npos, and npos + 1 wraps to 0, so the whole address is the
    // leaf.
    std::string leaf(address.substr(address.find_last_of('/') + 1));
    std::string ending;
    auto dot = leaf.find_last_of('.');
    // A dot in first place starts no ending; otherwise only the last dot counts, so
    // "HotUpdate.dll.bytes" splits into "HotUpdate.dll" and ".bytes".
    if (dot != std::string::npos && dot > 0) {
        ending = leaf.substr(dot);
        leaf = leaf.substr(0, dot);
    }
    // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores. Pairs of dots
    // are replaced until none is left: "a...b" becomes "a_.b".
    auto clean = [](std::string s) {
        for (char& c : s)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
                c = '_';
        while (s.find("..") != std::string::npos) s.replace(s.find(".."), 2, "_");
        return s;
    };
    // The cuts bound the name: at most 100 bytes of leaf, 3 for "raw", 1 for "_", 32 of hash and
    // 20 of ending make 156.
    leaf = clean(leaf).substr(0, 100);
    if (leaf.empty() || leaf.front() == '.') leaf = "raw" + leaf;
    ending = clean(ending).substr(0, 20);
    return leaf + "_" + hash32 + ending;
}

}  // namespace

// Keeps the lines in file order, which Place relies on for precedence. "bundle ui A/UI A/Icons #
// x" gives one rule for "ui" with two folders.
GroupingRules GroupingRules::Parse(std::string_view text, const std::string& origin) {
    GroupingRules r;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (w.empty()) continue;
        // Builds the exception and leaves the throw to the caller. The number counts blank and
        // comment lines too, so it matches what an editor shows.
        auto bad = [&](const std::string& what) {
            return PackageFormatException("Grouping rules '" + origin + "' line " + std::to_string(number) + ": " + what);
        };
        if (w[0] == "bundle") {
            if (w.size() < 3) throw bad("\"bundle\" needs a name and at least one folder");
            if (!IsPlainFileName(w[1])) throw bad("bundle name \"" + Printable(w[1]) + "\" is not a plain file name");
            r.rules_.push_back({w[1], false, {w.begin() + 2, w.end()}});
        } else if (w[0] == "raw") {
            if (w.size() < 2) throw bad("\"raw\" needs at least one folder");
            r.rules_.push_back({"", true, {w.begin() + 1, w.end()}});
        } else if (w[0] == "depends") {
            if (w.size() < 3) throw bad("\"depends\" needs a bundle and at least one bundle it needs");
            for (size_t i = 1; i < w.size(); ++i)
                if (!IsPlainFileName(w[i])) throw bad("bundle name \"" + Printable(w[i]) + "\" is not a plain file name");
            // Only the form of the names is checked here; whether a needed bundle holds assets is
            // known only once BuildPackage has placed the files.
            r.depends_.emplace_back(w[1], std::vector<std::string>(w.begin() + 2, w.end()));
        } else {
            throw bad("unknown rule \"" + Printable(w[0]) + "\" (bundle, raw or depends)");
        }
    }
    return r;
}

GroupingRules GroupingRules::ReadFile(const std::filesystem::path& file) {
    // The rules file may hold at most 1 MiB.
    return Parse(ReadSmallFile(files::Disk(), file, 1 << 20), file.string());  // a build tool: the disk
}

// The first match in file order wins, so a line for a narrow folder must stand above one for a
// folder around it, and "*" belongs last.
GroupingRules::Placement GroupingRules::Place(std::string_view address) const {
    for (auto& rule : rules_)
        for (auto& f : rule.folders)
            if (UnderFolder(address, f)) return {rule.bundle, rule.raw};
    return {"default", false};
}

// Merges the "depends" lines of one bundle in order of first mention, dropping repeats and the
// bundle itself. With "depends a b c" and "depends a c d a" the result for "a" is b, c, d.
std::vector<std::string> GroupingRules::DependenciesOf(std::string_view bundle) const {
    std::vector<std::string> out;
    for (auto& [b, deps] : depends_)
        if (b == bundle)
            for (auto& d : deps)
                if (std::find(out.begin(), out.end(), d) == out.end() && d != bundle) out.push_back(d);
    return out;
}

// Runs in fixed stages: list and sort, place, pack and hash, link dependencies, validate, write.
// The later stages use names that exist only after hashing.
BuildResult BuildPackage(const BuildOptions& options) {
    CheckPlainFileName(options.package, "package name");
    CheckPlainFileName(options.version, "version");
    std::error_code ec;
    if (!std::filesystem::is_directory(options.sourceFolder, ec))
        throw engine::ArgumentException("Source folder '" + options.sourceFolder.string() + "' is not a folder");

    // Addresses in name order, so that builds do not depend on directory order.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    auto it = std::filesystem::recursive_directory_iterator(options.sourceFolder, ec);
    for (auto end = std::filesystem::recursive_directory_iterator(); it != end; it.increment(ec)) {
        if (ec) throw engine::IOException("Cannot list '" + options.sourceFolder.string() + "': " + ec.message());
        std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf.front() == '.') {
            // Skipping the entry alone would still visit what lies below a dot folder, so the
            // descent is cancelled as well.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        // generic_string gives '/' on every platform, which the rules' folder test and the address
        // format need.
        std::string address = std::filesystem::relative(it->path(), options.sourceFolder).generic_string();
        files.emplace_back(address, it->path());
    }
    // The order also fixes the sequence in which entries are added to a bundle, and with it the
    // bundle's bytes and hash.
    std::sort(files.begin(), files.end());

    struct Group {
        BundleWriter writer;
        std::vector<std::string> addresses;
        explicit Group(int level) : writer(level) {}
    };
    // A sorted map, so bundles enter the manifest by group name and not by which file was met
    // first.
    std::map<std::string, Group> groups;
    struct RawFile {
        std::string address;
        std::vector<uint8_t> bytes;
    };
    std::vector<RawFile> raws;
    for (auto& [address, path] : files) {
        auto place = options.rules.Place(address);
        auto bytes = ReadBytes(path);
        if (place.raw) {
            raws.push_back({address, std::move(bytes)});
        } else {
            // try_emplace creates the writer for the first asset of a group and finds the same one
            // again for later assets.
            auto g = groups.try_emplace(place.bundle, options.level).first;
            g->second.writer.Add(address, std::move(bytes));
            g->second.addresses.push_back(address);
        }
    }

    Manifest m;
    m.package = options.package;
    m.version = options.version;
    std::map<std::string, std::vector<uint8_t>> outputs;  // file name -> bytes
    std::map<std::string, std::string> fileOfGroup;
    for (auto& [name, g] : groups) {
        auto bytes = g.writer.Finish();
        std::string sha = crypto::Sha256Hex(bytes);
        std::string file = name + "_" + sha.substr(0, 32) + ".bundle";
        fileOfGroup[name] = file;
        m.bundles.push_back({file, bytes.size(), sha, false, {}});
        for (auto& a : g.addresses) m.assets.push_back({a, AssetKindOfAddress(a), file});
        outputs.emplace(file, std::move(bytes));
    }
    // Needs a pass of its own, since a bundle may depend on one later in name order whose file
    // name was not yet known. It must also run before the raw files join m.bundles, because their
    // names do not have the shape that is stripped below.
    for (auto& b : m.bundles) {
        // The suffix is 1 + 32 + 7 = 40 characters, so "ui_<32 hex>.bundle" gives back "ui".
        std::string group = b.name.substr(0, b.name.size() - 40);  // strip "_<32 hex>.bundle"
        for (auto& d : options.rules.DependenciesOf(group)) {
            auto f = fileOfGroup.find(d);
            if (f == fileOfGroup.end())
                throw PackageFormatException("Grouping rules: bundle \"" + group + "\" depends on \"" + d + "\", which holds no asset");
            b.dependencies.push_back(f->second);
        }
    }
    for (auto& r : raws) {
        std::string sha = crypto::Sha256Hex(r.bytes);
        std::string file = RawFileName(r.address, sha.substr(0, 32));
        // Size and hash are taken before the bytes are moved into outputs below.
        m.bundles.push_back({file, r.bytes.size(), sha, true, {}});
        m.assets.push_back({r.address, AssetKindOfAddress(r.address), file});
        outputs.emplace(file, std::move(r.bytes));
    }
    // The last point at which a build can be refused without having written anything.
    m.Validate("build of " + options.sourceFolder.string());

    std::string manifestText = m.ToJson();
    // Used for both destinations, so the built-in copy gets the same bytes as the output folder.
    // Files already there under other names are left alone.
    auto writeFolder = [&](const std::filesystem::path& folder) {
        std::error_code e;
        std::filesystem::create_directories(folder, e);
        if (e) throw engine::IOException("Cannot create '" + folder.string() + "': " + e.message());
        for (auto& [name, bytes] : outputs) WriteBytes(folder / name, bytes);
        files::WriteFileAtomically((folder / ManifestFileName(m.package, m.version)).string(), manifestText);
        files::WriteFileAtomically((folder / ManifestHashFileName(m.package, m.version)).string(), HashFileText(manifestText));
        // The version file last: a reader that sees the new version finds its manifest.
        files::WriteFileAtomically((folder / VersionFileName(m.package)).string(), VersionFileText(m.version));
    };
    auto folder = options.outputRoot / options.package;
    writeFolder(folder);
    if (options.builtinRoot) {
        auto builtin = *options.builtinRoot / options.package;
        // Clears the old copy first, since writeFolder by itself would leave bundles of earlier
        // versions behind.
        std::filesystem::remove_all(builtin, ec);
        writeFolder(builtin);
    }
    // The manifest may be moved only now, because writeFolder reads it by reference.
    return {std::move(m), folder};
}

}  // namespace bundles
