#include "platform/runtime/DynamicCheck.h"

#include <elf.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/LogEscape.h"
#include "platform/runtime/MachineRelocations.h"

namespace runtime::image {
namespace {

// Walks of linked version records stop here: a version index has 15 bits.
constexpr unsigned kMaxVersionRecords = 0x8000;

// Memory the loader reads while and after it relocates: no relocation may write into it.
struct Table {
    uint64_t begin;
    uint64_t end;
    std::string what;
};

// The value an init or fini array entry holds once the relocations have run, by what wrote it last.
struct Slot {
    enum class By { Nothing, Relr, Relative, Symbol, IRelative } by = By::Nothing;
    uint64_t raw = 0;     // the entry's file bytes
    uint64_t addend = 0;  // Relative and Symbol
    uint32_t symbol = 0;  // Symbol
};

struct SlotArray {
    const char* what;  // "init array", "fini array"
    uint64_t begin = 0;
    std::vector<Slot> slots;
    uint64_t end() const { return begin + slots.size() * 8; }
};

struct RelocationRange {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t relative = 0;  // leading entries the loader applies as relative relocations, unchecked
};

class DynamicChecker {
public:
    DynamicChecker(const LoadedImage& memory, const SegmentFacts& facts) : memory_(memory), facts_(facts) {}

    void Run() {
        ReadEntries();
        CheckStrings();
        const uint64_t hashed = CheckHashTables();
        FindRelocationTables();
        ReadSymbols(std::max(hashed, RelocationSymbols()));
        CheckVersions();
        FindArrays();
        // In the loader's order: RELR, then the RELA range and the PLT range.
        ApplyRelr();
        for (const RelocationRange& r : ranges_) ApplyRela(r);
        CheckEntryPoints();
    }

private:
    const LoadedImage& memory_;
    const SegmentFacts& facts_;
    std::map<int64_t, uint64_t> last_;  // the last entry of each tag, the one the loader keeps
    std::vector<std::pair<int64_t, uint64_t>> entries_;
    std::span<const uint8_t> strings_;
    std::vector<std::string_view> needed_;
    std::vector<Elf64_Sym> symbols_;
    uint32_t versionHigh_ = 0;
    bool textRelocations_ = false;
    std::vector<Table> tables_;
    std::vector<RelocationRange> ranges_;
    std::vector<SlotArray> arrays_;

    bool Has(int64_t tag) const { return last_.count(tag) != 0; }
    uint64_t Value(int64_t tag) const { return last_.at(tag); }
    uint64_t Required(int64_t tag, const char* name) const {
        if (!Has(tag)) RefuseImage(std::string("the dynamic section has no ") + name);
        return Value(tag);
    }

    std::span<const uint8_t> TableBytes(uint64_t address, uint64_t length, const std::string& what) {
        auto bytes = memory_.Bytes(address, length);
        if (!bytes)
            RefuseImage(what + " at " + Hex(address) + " (" + std::to_string(length) +
                        " bytes) lies outside the module's loaded file bytes");
        tables_.push_back({address, address + length, what});
        return *bytes;
    }
    template <class T>
    T Record(uint64_t address, const std::string& what) {
        T value;
        std::memcpy(&value, TableBytes(address, sizeof value, what).data(), sizeof value);
        return value;
    }

    std::string_view Name(uint64_t offset, const std::string& what) const {
        if (offset >= strings_.size())
            RefuseImage(what + " starts at string offset " + std::to_string(offset) + ", past the string table of " +
                        std::to_string(strings_.size()) + " bytes");
        return std::string_view(reinterpret_cast<const char*>(strings_.data() + offset));
    }

    bool Executable(uint64_t address) const { return memory_.Holds(address, 1, PF_R | PF_X); }

    void ReadEntries() {
        auto bytes = TableBytes(facts_.dynamicVaddr, facts_.dynamicMemsz, "the dynamic section");
        // The loader adjusts the entries of a writable dynamic segment in place.
        if (facts_.dynamicWritable && !memory_.Holds(facts_.dynamicVaddr, facts_.dynamicMemsz, PF_W))
            RefuseImage("the dynamic segment is marked writable but lies in a read-only segment");
        bool ended = false;
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= bytes.size(); at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, bytes.data() + at, sizeof d);
            if (d.d_tag == DT_NULL) {
                ended = true;
                break;
            }
            entries_.emplace_back(d.d_tag, d.d_un.d_val);
            last_[d.d_tag] = d.d_un.d_val;
        }
        if (!ended) RefuseImage("the dynamic section does not end with DT_NULL inside the dynamic segment");
        textRelocations_ = Has(DT_TEXTREL) || (Has(DT_FLAGS) && (Value(DT_FLAGS) & DF_TEXTREL) != 0);
    }

    void CheckStrings() {
        const uint64_t table = Required(DT_STRTAB, "string table (DT_STRTAB)");
        const uint64_t size = Required(DT_STRSZ, "string table size (DT_STRSZ)");
        if (size == 0) RefuseImage("the string table is empty");
        strings_ = TableBytes(table, size, "the string table");
        if (strings_.back() != 0) RefuseImage("the string table does not end with a zero byte");
        for (const auto& [tag, value] : entries_) {
            switch (tag) {
                case DT_NEEDED: needed_.push_back(Name(value, "a needed library's name (DT_NEEDED)")); break;
                case DT_SONAME: Name(value, "the module's own name (DT_SONAME)"); break;
                case DT_RPATH:
                case DT_RUNPATH: Name(value, "a library search path"); break;
                case DT_AUXILIARY:
                case DT_FILTER: Name(value, "a filtered library's name"); break;
                default: break;
            }
        }
    }

    // The symbols the hash tables reach. ELF records the symbol count nowhere the loader reads: the
    // table must also hold every symbol a relocation names (the GNU hash table leaves undefined symbols out).
    uint64_t CheckHashTables() {
        const bool gnu = Has(DT_GNU_HASH), sysv = Has(DT_HASH);
        if (!gnu && !sysv) RefuseImage("the dynamic section has no symbol hash table (DT_GNU_HASH or DT_HASH)");
        uint64_t count = 0;
        if (sysv) count = CheckSysvHash(Value(DT_HASH));
        if (gnu) count = std::max(count, CheckGnuHash(Value(DT_GNU_HASH)));
        return count;
    }

    uint64_t RelocationSymbols() const {
        uint64_t count = 0;
        for (const RelocationRange& r : ranges_) {
            auto bytes = *memory_.Bytes(r.start, r.size);
            for (size_t at = 0; at < bytes.size(); at += sizeof(Elf64_Rela)) {
                Elf64_Rela rela;
                std::memcpy(&rela, bytes.data() + at, sizeof rela);
                count = std::max<uint64_t>(count, uint64_t{ELF64_R_SYM(rela.r_info)} + 1);
            }
        }
        return count;
    }

    void ReadSymbols(uint64_t count) {
        const uint64_t table = Required(DT_SYMTAB, "symbol table (DT_SYMTAB)");
        auto bytes = TableBytes(table, count * sizeof(Elf64_Sym),
                                "the symbol table of " + std::to_string(count) + " symbols (those its hash tables and relocations name)");
        symbols_.resize(static_cast<size_t>(count));
        if (count > 0) std::memcpy(symbols_.data(), bytes.data(), bytes.size());
        CheckSymbols();
    }

    uint64_t CheckGnuHash(uint64_t at) {
        const auto header = TableBytes(at, 16, "the GNU hash table");
        uint32_t h[4];
        std::memcpy(h, header.data(), sizeof h);
        const uint32_t buckets = h[0], bias = h[1], words = h[2];
        if (words == 0 || (words & (words - 1)) != 0)
            RefuseImage("the GNU hash table's bloom filter has " + std::to_string(words) + " words, not a power of two");
        TableBytes(at + 16, uint64_t{words} * 8, "the GNU hash table's bloom filter");
        const uint64_t bucketsAt = at + 16 + uint64_t{words} * 8;
        auto bucketBytes = TableBytes(bucketsAt, uint64_t{buckets} * 4, "the GNU hash table's buckets");
        const uint64_t chainsAt = bucketsAt + uint64_t{buckets} * 4;
        uint32_t highest = 0;
        for (uint32_t i = 0; i < buckets; ++i) {
            uint32_t first;
            std::memcpy(&first, bucketBytes.data() + uint64_t{i} * 4, 4);
            if (first == 0) continue;
            if (first < bias)
                RefuseImage("GNU hash bucket " + std::to_string(i) + " starts at symbol " + std::to_string(first) +
                            ", below the first hashed symbol " + std::to_string(bias));
            highest = std::max(highest, first);
        }
        if (highest == 0) return bias;
        // Every chain ends with an odd value; the last one ends the table.
        uint64_t index = highest;
        for (;;) {
            auto word = memory_.Get<uint32_t>(chainsAt + (index - bias) * 4);
            if (!word) RefuseImage("a GNU hash chain runs past the module's loaded file bytes");
            if (*word & 1) break;
            if (++index > UINT32_MAX) RefuseImage("a GNU hash chain does not end");
        }
        TableBytes(chainsAt, (index - bias + 1) * 4, "the GNU hash table's chains");
        return index + 1;
    }

    uint64_t CheckSysvHash(uint64_t at) {
        const auto header = TableBytes(at, 8, "the hash table");
        uint32_t h[2];
        std::memcpy(h, header.data(), sizeof h);
        const uint32_t buckets = h[0], chains = h[1];
        const auto words = TableBytes(at + 8, (uint64_t{buckets} + chains) * 4, "the hash table");
        auto word = [&](uint64_t i) {
            uint32_t v;
            std::memcpy(&v, words.data() + i * 4, 4);
            return v;
        };
        // Chains are disjoint and end with index 0; a loop would never end a lookup.
        std::vector<bool> seen(chains, false);
        for (uint32_t b = 0; b < buckets; ++b) {
            for (uint32_t i = word(b); i != STN_UNDEF; i = word(uint64_t{buckets} + i)) {
                if (i >= chains)
                    RefuseImage("the hash table refers to symbol " + std::to_string(i) + " of " + std::to_string(chains));
                if (seen[i]) RefuseImage("the hash table's chains run into each other");
                seen[i] = true;
            }
        }
        return chains;
    }

    void CheckSymbols() {
        for (size_t i = 0; i < symbols_.size(); ++i) {
            const Elf64_Sym& s = symbols_[i];
            const std::string_view name = Name(s.st_name, "the name of symbol " + std::to_string(i));
            if (ELF64_ST_TYPE(s.st_info) == STT_GNU_IFUNC && s.st_shndx != SHN_UNDEF &&
                (s.st_shndx == SHN_ABS || !Executable(s.st_value)))
                RefuseImage("the resolver of symbol " + std::to_string(i) + " (\"" + engine::EscapeForLog(name) +
                            "\"), which the loader calls, lies outside the module's code");
        }
    }

    void CheckVersions() {
        if (Has(DT_VERNEED)) {
            uint64_t at = Value(DT_VERNEED);
            for (unsigned n = 0;; ++n) {
                if (n == kMaxVersionRecords) RefuseImage("the needed versions do not end");
                const auto need = Record<Elf64_Verneed>(at, "a needed-version record");
                if (need.vn_version != 1)
                    RefuseImage("a needed-version record has version " + std::to_string(need.vn_version));
                const std::string_view file = Name(need.vn_file, "a needed version's library name");
                if (std::find(needed_.begin(), needed_.end(), file) == needed_.end())
                    RefuseImage("a needed version names \"" + engine::EscapeForLog(file) + "\", which is no needed library (DT_NEEDED)");
                uint64_t auxAt = at + need.vn_aux;
                for (unsigned m = 0;; ++m) {
                    if (m == kMaxVersionRecords) RefuseImage("the needed versions do not end");
                    const auto aux = Record<Elf64_Vernaux>(auxAt, "a needed-version record");
                    Name(aux.vna_name, "a needed version's name");
                    versionHigh_ = std::max<uint32_t>(versionHigh_, aux.vna_other & 0x7fff);
                    if (aux.vna_next == 0) break;
                    auxAt += aux.vna_next;
                }
                if (need.vn_next == 0) break;
                at += need.vn_next;
            }
        }
        if (Has(DT_VERDEF)) {
            uint64_t at = Value(DT_VERDEF);
            for (unsigned n = 0;; ++n) {
                if (n == kMaxVersionRecords) RefuseImage("the version definitions do not end");
                const auto def = Record<Elf64_Verdef>(at, "a version definition");
                const auto aux = Record<Elf64_Verdaux>(at + def.vd_aux, "a version definition's name record");
                Name(aux.vda_name, "a defined version's name");
                versionHigh_ = std::max<uint32_t>(versionHigh_, def.vd_ndx & 0x7fff);
                if (def.vd_next == 0) break;
                at += def.vd_next;
            }
        }
        const bool versym = Has(DT_VERSYM);
        if (versionHigh_ > 0 && !versym) RefuseImage("the module has version tables but no symbol versions (DT_VERSYM)");
        if (!versym) return;
        if (versionHigh_ == 0) RefuseImage("the module has symbol versions (DT_VERSYM) but no version definitions or needs");
        const auto indices = TableBytes(Value(DT_VERSYM), symbols_.size() * 2, "the symbol version table");
        for (size_t i = 0; i < symbols_.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, indices.data() + i * 2, 2);
            if ((v & 0x7fff) > versionHigh_)
                RefuseImage("symbol " + std::to_string(i) + " has version index " + std::to_string(v & 0x7fff) +
                            ", the version tables hold 0 to " + std::to_string(versionHigh_));
        }
    }

    // The ranges the loader relocates, as it forms them: the RELA range, into which it folds the PLT
    // range when one follows the other.
    void FindRelocationTables() {
        if (Has(DT_REL)) RefuseImage("the module has REL relocations (DT_REL), which this machine's loader does not apply");
        RelocationRange first, second;
        if (Has(DT_RELA)) {
            if (!Has(DT_RELAENT) || Value(DT_RELAENT) != sizeof(Elf64_Rela))
                RefuseImage("the RELA entry size (DT_RELAENT) is not " + std::to_string(sizeof(Elf64_Rela)));
            if (Value(DT_RELA) != 0) {
                first.start = Value(DT_RELA);
                first.size = Required(DT_RELASZ, "RELA table size (DT_RELASZ)");
                if (Has(DT_RELACOUNT)) first.relative = Value(DT_RELACOUNT);
            }
        }
        if (Has(DT_JMPREL) && !Has(DT_PLTREL))
            RefuseImage("the module has PLT relocations (DT_JMPREL) without their type (DT_PLTREL)");
        if (Has(DT_PLTREL)) {
            if (Value(DT_PLTREL) != DT_RELA)
                RefuseImage("the PLT relocation type (DT_PLTREL) is " + std::to_string(Value(DT_PLTREL)) + ", not RELA");
            const uint64_t start = Required(DT_JMPREL, "PLT relocation table (DT_JMPREL)");
            const uint64_t size = Required(DT_PLTRELSZ, "PLT relocation table size (DT_PLTRELSZ)");
            if (first.start == 0) first.start = start;
            if (first.start + first.size == start + size) first.size -= size;
            if (first.start + first.size == start)
                first.size += size;
            else
                second = {start, size, 0};
        }
        for (const RelocationRange& r : {first, second}) {
            if (r.size == 0 && r.relative == 0) continue;
            if (r.size % sizeof(Elf64_Rela) != 0)
                RefuseImage("a relocation table of " + std::to_string(r.size) + " bytes holds no whole number of entries");
            TableBytes(r.start, r.size, "a relocation table");
            if (r.relative > r.size / sizeof(Elf64_Rela))
                RefuseImage("RELACOUNT counts " + std::to_string(r.relative) + " relative relocations, the table holds " +
                            std::to_string(r.size / sizeof(Elf64_Rela)));
            ranges_.push_back(r);
        }
        if (Has(DT_RELR)) {
            if (!Has(DT_RELRENT) || Value(DT_RELRENT) != sizeof(Elf64_Relr))
                RefuseImage("the RELR entry size (DT_RELRENT) is not " + std::to_string(sizeof(Elf64_Relr)));
            const uint64_t size = Required(DT_RELRSZ, "RELR table size (DT_RELRSZ)");
            if (size % sizeof(Elf64_Relr) != 0) RefuseImage("the RELR table holds no whole number of entries");
            TableBytes(Value(DT_RELR), size, "the RELR table");
        }
    }

    void FindArrays() {
        struct Tags {
            int64_t array, size;
            const char* what;
        };
        for (const Tags& t : {Tags{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "init array"}, Tags{DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "fini array"}}) {
            if (!Has(t.array)) continue;
            const uint64_t size = Required(t.size, t.array == DT_INIT_ARRAY ? "init array size (DT_INIT_ARRAYSZ)"
                                                                           : "fini array size (DT_FINI_ARRAYSZ)");
            if (size % 8 != 0) RefuseImage(std::string("the ") + t.what + " holds no whole number of entries");
            auto bytes = memory_.Bytes(Value(t.array), size);
            if (!bytes) RefuseImage(std::string("the ") + t.what + " lies outside the module's loaded file bytes");
            SlotArray a{t.what, Value(t.array), std::vector<Slot>(static_cast<size_t>(size / 8))};
            for (size_t i = 0; i < a.slots.size(); ++i) std::memcpy(&a.slots[i].raw, bytes->data() + i * 8, 8);
            arrays_.push_back(std::move(a));
        }
    }

    // Checks a write of `width` bytes at `target` and returns the array entry it sets, or null.
    Slot* Target(uint64_t target, uint64_t width, const std::string& what, bool wholeWord) {
        const uint32_t flags = textRelocations_ ? PF_R : PF_R | PF_W;
        if (!memory_.Holds(target, width, flags))
            RefuseImage(what + " writes " + std::to_string(width) + " bytes at " + Hex(target) +
                        ", outside the module's writable memory");
        for (const Table& t : tables_)
            if (target < t.end && t.begin < target + width) RefuseImage(what + " writes into " + t.what);
        for (SlotArray& a : arrays_) {
            if (target >= a.end() || a.begin >= target + width) continue;
            if (!wholeWord || width != 8 || (target - a.begin) % 8 != 0)
                RefuseImage(what + " writes part of an entry of the " + a.what);
            return &a.slots[static_cast<size_t>((target - a.begin) / 8)];
        }
        return nullptr;
    }

    void ApplyRelr() {
        if (!Has(DT_RELR)) return;
        auto bytes = *memory_.Bytes(Value(DT_RELR), Value(DT_RELRSZ));
        uint64_t where = 0;
        bool started = false;
        auto relocate = [&](uint64_t address) {
            if (address % 8 != 0) RefuseImage("a RELR relocation targets the unaligned address " + Hex(address));
            if (Slot* s = Target(address, 8, "a RELR relocation", true)) s->by = Slot::By::Relr;
        };
        for (size_t at = 0; at < bytes.size(); at += 8) {
            uint64_t entry;
            std::memcpy(&entry, bytes.data() + at, 8);
            if ((entry & 1) == 0) {
                relocate(entry);
                where = entry + 8;
                started = true;
                continue;
            }
            if (!started) RefuseImage("the RELR table starts with a bitmap, not an address");
            for (unsigned bit = 1; bit < 64; ++bit)
                if ((entry >> bit) & 1) relocate(where + (bit - 1) * 8);
            where += 63 * 8;
        }
    }

    void ApplyRela(const RelocationRange& range) {
        auto bytes = *memory_.Bytes(range.start, range.size);
        const size_t count = bytes.size() / sizeof(Elf64_Rela);
        // The loader applies IRELATIVE relocations after the others of their range.
        std::vector<size_t> resolvers;
        auto apply = [&](size_t i, bool deferredPass) {
            Elf64_Rela r;
            std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
            const uint32_t type = ELF64_R_TYPE(r.r_info);
            const uint64_t symbol = ELF64_R_SYM(r.r_info);
            const std::string what = "relocation " + std::to_string(i) + " at " + Hex(range.start + i * sizeof r);
            const auto kind = HostRelocation(type);
            if (!kind) RefuseImage(what + " has type " + std::to_string(type) + ", which this machine's loader does not apply");
            if (i < range.relative && kind->kind != RelocationKind::Relative)
                RefuseImage(what + " is counted as relative (RELACOUNT) but has type " + std::to_string(type));
            if (kind->kind == RelocationKind::IRelative && !deferredPass && i >= range.relative) {
                resolvers.push_back(i);
                return;
            }
            const Elf64_Sym& sym = symbols_[static_cast<size_t>(symbol)];
            const bool undefined = sym.st_shndx == SHN_UNDEF && symbol != 0 && ELF64_ST_BIND(sym.st_info) != STB_LOCAL;
            const bool weakUndefined = undefined && ELF64_ST_BIND(sym.st_info) == STB_WEAK;
            switch (kind->kind) {
                case RelocationKind::None: return;
                case RelocationKind::Copy: RefuseImage(what + " is a copy relocation, which only an executable may have");
                case RelocationKind::TlsModule:
                case RelocationKind::TlsOffset:
                case RelocationKind::TlsDescriptor:
                    if (!undefined && !facts_.hasTls)
                        RefuseImage(what + " refers to the module's own thread-local storage, but the module has none");
                    break;
                case RelocationKind::SymbolSize:
                    if (weakUndefined) RefuseImage(what + " takes the size of a weak symbol the module does not define");
                    break;
                case RelocationKind::IRelative:
                    if (!Executable(r.r_addend))
                        RefuseImage(what + " calls a resolver at " + Hex(r.r_addend) + ", outside the module's code");
                    break;
                default: break;
            }
            const bool word = kind->kind == RelocationKind::Relative || kind->kind == RelocationKind::Symbol ||
                              kind->kind == RelocationKind::IRelative;
            Slot* slot = Target(r.r_offset, kind->width, what, word);
            if (!slot) return;
            slot->addend = r.r_addend;
            slot->symbol = static_cast<uint32_t>(symbol);
            slot->by = kind->kind == RelocationKind::Relative ? Slot::By::Relative
                       : kind->kind == RelocationKind::Symbol ? Slot::By::Symbol
                                                              : Slot::By::IRelative;
        };
        for (size_t i = 0; i < count; ++i) apply(i, false);
        for (size_t i : resolvers) apply(i, true);
    }

    void CheckEntryPoints() {
        if (Has(DT_INIT) && !Executable(Value(DT_INIT)))
            RefuseImage("the initialiser (DT_INIT) at " + Hex(Value(DT_INIT)) + " lies outside the module's code");
        if (Has(DT_FINI) && !Executable(Value(DT_FINI)))
            RefuseImage("the finaliser (DT_FINI) at " + Hex(Value(DT_FINI)) + " lies outside the module's code");
        for (const SlotArray& a : arrays_) {
            for (size_t i = 0; i < a.slots.size(); ++i) {
                const Slot& s = a.slots[i];
                const std::string what = "entry " + std::to_string(i) + " of the " + a.what;
                bool code = true;
                switch (s.by) {
                    case Slot::By::Nothing: RefuseImage(what + " is not relocated, so it holds no address in the module");
                    case Slot::By::Relr: code = Executable(s.raw); break;
                    case Slot::By::Relative: code = Executable(s.addend); break;
                    case Slot::By::IRelative: break;  // the resolver's result; the resolver was checked
                    case Slot::By::Symbol: {
                        const Elf64_Sym& sym = symbols_[s.symbol];
                        if (sym.st_shndx == SHN_UNDEF && s.symbol != 0) {
                            // Another object defines it, or the load fails; a weak one may stay null.
                            if (ELF64_ST_BIND(sym.st_info) == STB_WEAK)
                                RefuseImage(what + " is a weak symbol the module does not define");
                        } else {
                            code = sym.st_shndx != SHN_ABS && Executable(sym.st_value + s.addend);
                        }
                        break;
                    }
                }
                if (!code) RefuseImage(what + ", which the loader calls, lies outside the module's code");
            }
        }
    }
};

}  // namespace

void CheckDynamicTables(const LoadedImage& memory, const SegmentFacts& facts) { DynamicChecker(memory, facts).Run(); }

}  // namespace runtime::image
