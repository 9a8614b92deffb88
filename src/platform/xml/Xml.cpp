/*
 * Loads XML through pugixml, lets callers read and edit it through Node handles, and writes it
 * back with its layout kept. LoadFile and Parse both end in Document::Load, which picks the
 * encoding, parses, checks the nesting depth and then adjusts attribute quoting. Text and
 * attribute values stay raw in the tree: readers go through Decode, SetAttribute goes through
 * EscapeAttribute, and saving escapes nothing, so any new code that stores a value must escape it
 * first. Whitespace between nodes is kept as blank text nodes, which the child navigation skips.
 */
#include "platform/xml/Xml.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>

namespace xml {
namespace {

// Everything pugixml can keep, and nothing that changes the text on the way in: no end-of-line or
// attribute whitespace conversion, no reference decoding (references are written back as they stand).
// Fragment mode keeps the whitespace between the top-level nodes.
constexpr unsigned kParseOptions =
    (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) &
    ~(pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_escapes);
// Raw output adds no indentation, since the blank text nodes already carry it. Without
// format_no_declaration pugixml would add a declaration to a document that has none; a parsed one
// is a node and is still written. Escaping here would turn a stored "&lt;" into "&amp;lt;".
constexpr unsigned kFormat = pugi::format_raw | pugi::format_no_declaration | pugi::format_no_escapes;
// Indentation step for a child of an element that has no child to copy the indentation from.
constexpr const char* kIndentStep = "    ";

std::string ParseError(const pugi::xml_parse_result& r, const std::string& where) {
    return std::string(r.description()) + " at offset " + std::to_string(r.offset) + where;
}

// Only plain text counts as blank: a CDATA section holding spaces is content. Values are raw, so a
// space written as "&#32;" is not blank either.
bool IsBlank(pugi::xml_node n) {
    if (n.type() != pugi::node_pcdata) return false;
    for (const char* p = n.value(); *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    return true;
}

// The search includes n itself, so callers pass the sibling to start from; a null node comes back
// when only blanks remain.
pugi::xml_node NextReal(pugi::xml_node n) {
    while (n && IsBlank(n)) n = n.next_sibling();
    return n;
}

pugi::xml_node PreviousReal(pugi::xml_node n) {
    while (n && IsBlank(n)) n = n.previous_sibling();
    return n;
}

// Expects a code point already checked by Decode: at most 0x10FFFF and no surrogate. For example
// 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the predefined and numeric references; other references (declared entities) stay as written.
std::string Decode(const char* raw) {
    std::string_view s(raw);
    if (s.find('&') == std::string_view::npos) return std::string(s);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // The nearest semicolon may belong to a later reference. In "a & b &lt;" the first "&"
        // pairs with the final ";", matches no name and is copied alone; scanning resumes at the
        // next character, so "&lt;" is still decoded.
        size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        for (auto [n, c] : kNamed) {
            if (name == n) {
                out += c;
                done = true;
                break;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            // Eight digits is the most that cannot overflow cp: even FFFFFFFF in hex fits 32 bits.
            // "&#x41;" leaves digits "41" and gives 4 * 16 + 1 = 65, "A".
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char d : digits) {
                if (!ok) break;
                int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(d))
                            ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                            : -1;
                if (v < 0) ok = false;
                else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            // Zero, surrogates and values beyond Unicode have no valid character, so such
            // references stay as written.
            if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                done = true;
            }
        }
        if (done) {
            i = semi + 1;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Counterpart of Decode for values set by callers. Tabs and line breaks become numeric references
// because an XML parser turns literal ones in an attribute into spaces.
std::string EscapeAttribute(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

// Calls visit(node, depth) for every node below `root` in document order, without recursion; depth
// counts the elements from `root` down to the node, the node itself included.
template <class Visit>
void Walk(pugi::xml_node root, Visit&& visit) {
    // Number of elements open above n, leaving out root. In <a><b/></a> walked from the document,
    // a is visited with 1 and b with 2.
    int depth = 0;
    pugi::xml_node n = root.first_child();
    while (n) {
        const bool element = n.type() == pugi::node_element;
        visit(n, depth + (element ? 1 : 0));
        if (n.first_child()) {
            if (element) ++depth;
            n = n.first_child();
            continue;
        }
        // Climbs until some ancestor has a next sibling. Each element left behind undoes the
        // increment made on entering it; root was never counted, so reaching it changes nothing
        // and ends the walk.
        while (n && n != root && !n.next_sibling()) {
            n = n.parent();
            if (n && n != root && n.type() == pugi::node_element) --depth;
        }
        if (!n || n == root) break;
        n = n.next_sibling();
    }
}

// The deepest element nesting of the document (its root element is level 1).
int ElementDepth(const pugi::xml_document& doc) {
    int deepest = 0;
    // Text and comments report the depth of the element around them, so they never raise the
    // maximum.
    Walk(doc, [&](pugi::xml_node, int depth) { deepest = std::max(deepest, depth); });
    return deepest;
}

// Attribute values are kept raw and written in double quotes: a value that was written in single
// quotes and holds a double quote (or a '<' that pugixml let through) gets it as a reference.
void QuoteSafeAttributes(pugi::xml_node root) {
    Walk(root, [](pugi::xml_node node, int) {
        for (auto a : node.attributes()) {
            std::string_view v = a.value();
            // An "&" needs no change here: the value is raw, so it belongs to markup already
            // written, and escaping it would alter the value.
            if (v.find_first_of("\"<") == std::string_view::npos) continue;
            std::string fixed;
            for (char c : v) {
                if (c == '"') fixed += "&quot;";
                else if (c == '<') fixed += "&lt;";
                else fixed += c;
            }
            a.set_value(fixed.c_str());
        }
    });
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The value of encoding="..." in an XML declaration at the start of ASCII-compatible bytes, lower-cased.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return {};
    size_t end = bytes.find("?>");
    // Without a closing "?>" end is npos and the whole input is searched.
    std::string_view decl = bytes.substr(0, end);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    size_t quote = decl.find_first_of("\"'", at);
    if (quote == std::string_view::npos) return {};
    // The value ends at the same kind of quote that opened it, so both encoding="UTF-8" and
    // encoding='UTF-8' give "utf-8".
    size_t close = decl.find(decl[quote], quote + 1);
    if (close == std::string_view::npos) return {};
    return Lower(std::string(decl.substr(quote + 1, close - quote - 1)));
}

// The encoding pugixml reads the bytes in, and whether they start with a byte-order mark.
std::pair<pugi::xml_encoding, bool> DetectEncoding(std::string_view b) {
    auto starts = [&](std::initializer_list<unsigned char> p) {
        if (b.size() < p.size()) return false;
        size_t i = 0;
        for (unsigned char c : p) {
            // The cast matters where char is signed: a byte 0xFE would otherwise compare as a
            // negative number and never match.
            if (static_cast<unsigned char>(b[i++]) != c) return false;
        }
        return true;
    };
    // Longer patterns must be tested first: FF FE 00 00 also begins with the UTF-16 mark FF FE,
    // and 3C 00 00 00 with 3C 00.
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return {pugi::encoding_utf32_be, true};
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return {pugi::encoding_utf32_le, true};
    if (starts({0xFE, 0xFF})) return {pugi::encoding_utf16_be, true};
    if (starts({0xFF, 0xFE})) return {pugi::encoding_utf16_le, true};
    if (starts({0xEF, 0xBB, 0xBF})) return {pugi::encoding_utf8, true};
    if (starts({0x00, 0x00, 0x00, 0x3C})) return {pugi::encoding_utf32_be, false};
    if (starts({0x3C, 0x00, 0x00, 0x00})) return {pugi::encoding_utf32_le, false};
    if (starts({0x00, 0x3C})) return {pugi::encoding_utf16_be, false};
    if (starts({0x3C, 0x00})) return {pugi::encoding_utf16_le, false};
    // The declaration can be read as bytes only now that the 16-bit and 32-bit forms are ruled
    // out. Names other than the Latin-1 ones fall through to UTF-8.
    std::string declared = DeclaredEncoding(b);
    if (declared == "iso-8859-1" || declared == "latin1" || declared == "latin-1") return {pugi::encoding_latin1, false};
    return {pugi::encoding_utf8, false};
}

class StringWriter : public pugi::xml_writer {
public:
    // pugixml may deliver the output in several chunks, so each call appends.
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    std::string out;
};

}  // namespace

NodeKind Node::Kind() const {
    switch (n_.type()) {
        case pugi::node_null: return NodeKind::None;
        case pugi::node_document: return NodeKind::Document;
        case pugi::node_element: return NodeKind::Element;
        case pugi::node_comment: return NodeKind::Comment;
        case pugi::node_declaration: return NodeKind::Declaration;
        case pugi::node_pcdata:
        case pugi::node_cdata: return NodeKind::Text;
        // Processing instructions and the doctype end up here.
        default: return NodeKind::Other;
    }
}

std::string Node::Value() const {
    // References mean something only in plain text; in CDATA and comments "&lt;" is literal, so
    // those values are returned untouched.
    if (n_.type() == pugi::node_pcdata) return Decode(n_.value());
    return n_.value();
}

std::vector<Node> Node::Children() const {
    std::vector<Node> out;
    for (auto c : n_.children()) {
        if (!IsBlank(c)) out.emplace_back(c);
    }
    return out;
}

size_t Node::ChildCount() const {
    size_t n = 0;
    // Skips the same blanks as Children, so the count equals the size of that list.
    for (auto c = NextReal(n_.first_child()); c; c = NextReal(c.next_sibling())) ++n;
    return n;
}

Node Node::FirstChild() const { return Node(NextReal(n_.first_child())); }

Node Node::LastChild() const { return Node(PreviousReal(n_.last_child())); }

Node Node::FirstChildElement(const std::string& name) const {
    for (auto c : n_.children()) {
        if (c.type() == pugi::node_element && name == c.name()) return Node(c);
    }
    return Node();
}

bool Node::HasChildNamed(const std::string& name) const {
    for (auto c : n_.children()) {
        // Nodes of every kind are compared, unlike in FirstChildElement: a processing instruction
        // with this name matches too.
        if (name == c.name()) return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> Node::Attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto a : n_.attributes()) out.emplace_back(a.name(), Decode(a.value()));
    return out;
}

std::optional<std::string> Node::Attribute(const std::string& name) const {
    auto a = n_.attribute(name.c_str());
    // Lets callers tell a missing attribute from one that is present but empty.
    if (!a) return std::nullopt;
    return Decode(a.value());
}

bool Node::SetAttribute(const std::string& name, const std::string& value) {
    if (n_.type() != pugi::node_element || name.empty()) return false;
    auto a = n_.attribute(name.c_str());
    // An existing attribute keeps its position; a new one goes last.
    if (!a) a = n_.append_attribute(name.c_str());
    return a && a.set_value(EscapeAttribute(value).c_str());
}

Node Node::AppendCopy(const Node& other) {
    if (!n_ || !other.n_) return Node();
    // The whitespace that closes this element stays last; the copy goes on a line of its own, indented
    // like the last child (or one step deeper than the element when it has none).
    pugi::xml_node closing = n_.last_child();
    // Non-blank last content means nothing closes the element on its own line, so the copy is
    // simply appended.
    if (closing && !IsBlank(closing)) closing = pugi::xml_node();
    pugi::xml_node lastReal = PreviousReal(n_.last_child());
    std::string indent;
    if (lastReal) {
        pugi::xml_node before = lastReal.previous_sibling();
        if (before && IsBlank(before)) indent = before.value();
    } else if (closing) {
        indent = std::string(closing.value()) + kIndentStep;
    }
    auto insert = [&](pugi::xml_node_type type) {
        return closing ? n_.insert_child_before(type, closing) : n_.append_child(type);
    };
    // In an element holding "\n  ", <b/>, "\n", the indent is "\n  " from before b, and both it
    // and the copy go ahead of the final "\n". With only "\n" inside, the indent is "\n" plus four
    // spaces. An element without any whitespace gets none.
    if (!indent.empty()) insert(pugi::node_pcdata).set_value(indent.c_str());
    return Node(closing ? n_.insert_copy_before(other.n_, closing) : n_.append_copy(other.n_));
}

bool Node::RemoveChild(const Node& child) {
    // Only a direct child may be removed; a deeper descendant or a node of another parent answers
    // false.
    if (!child.n_ || child.n_.parent() != n_) return false;
    pugi::xml_node before = child.n_.previous_sibling();
    if (!n_.remove_child(child.n_)) return false;
    // The indentation before the child goes with it, so no empty line remains. The whitespace
    // after it stays to lead in the next sibling or the closing tag.
    if (before && IsBlank(before)) n_.remove_child(before);
    return true;
}

std::unique_ptr<Document> Document::LoadFile(const std::string& path, files::FileSystem& files) {
    if (!files.Exists(path)) throw XmlException("Could not find file '" + path + "'.");
    std::string bytes;
    try {
        bytes = files.ReadText(path);
    } catch (engine::IOException&) {
        // Read failures are turned into XmlException, so callers handle one type for missing,
        // unreadable and malformed files.
        throw XmlException("Could not read file '" + path + "'.");
    }
    auto doc = std::make_unique<Document>();
    doc->Load(bytes.data(), bytes.size(), " in '" + path + "'");
    return doc;
}

std::unique_ptr<Document> Document::Parse(const std::string& text) {
    auto doc = std::make_unique<Document>();
    doc->Load(text.data(), text.size(), "");
    return doc;
}

void Document::Load(const char* data, size_t size, const std::string& where) {
    auto [encoding, bom] = DetectEncoding(std::string_view(data, size));
    auto r = doc_.load_buffer(data, size, kParseOptions, encoding);
    if (!r) throw XmlException(ParseError(r, where));
    // Fragment mode accepts input without a root element, so that case has to be rejected here.
    if (!doc_.document_element()) throw XmlException("No document element found" + where);
    // Everything that walks a document may recurse per level (this model's readers and its users):
    // the depth is checked before any of them sees it.
    if (ElementDepth(doc_) > kMaxDepth) {
        doc_.reset();
        throw XmlException("XML nests elements deeper than " + std::to_string(kMaxDepth) + " levels" + where);
    }
    // Remembered so that Serialize writes the bytes back in the encoding and with the mark they
    // came with.
    encoding_ = encoding;
    bom_ = bom;
    QuoteSafeAttributes(doc_);
}

// This may be the declaration or a comment, not necessarily the root element.
Node Document::FirstChild() const { return Node(NextReal(doc_.first_child())); }

Node Document::FirstElement(const std::string& name) const {
    for (auto c : doc_.children()) {
        if (c.type() == pugi::node_element && name == c.name()) return Node(c);
    }
    return Node();
}

std::string Document::ToString() const {
    StringWriter w;
    // Always UTF-8 without a mark, whatever the source encoding; a declaration naming another
    // encoding is written unchanged.
    doc_.save(w, "", kFormat, pugi::encoding_utf8);
    return w.out;
}

std::string Document::Serialize() const {
    StringWriter w;
    doc_.save(w, "", kFormat | (bom_ ? pugi::format_write_bom : 0u), encoding_);
    return w.out;
}

}  // namespace xml
