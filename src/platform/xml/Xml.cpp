#include "platform/xml/Xml.h"

#include <filesystem>
#include <sstream>

namespace xml {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration;

std::string ParseError(const pugi::xml_parse_result& r, const std::string& where) {
    return std::string(r.description()) + " at offset " + std::to_string(r.offset) + where;
}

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
        default: return NodeKind::Other;
    }
}

std::vector<Node> Node::Children() const {
    std::vector<Node> out;
    for (auto c : n_.children()) out.emplace_back(c);
    return out;
}

size_t Node::ChildCount() const {
    size_t n = 0;
    for (auto c = n_.first_child(); c; c = c.next_sibling()) ++n;
    return n;
}

Node Node::FirstChildElement(const std::string& name) const {
    for (auto c : n_.children()) {
        if (c.type() == pugi::node_element && name == c.name()) return Node(c);
    }
    return Node();
}

bool Node::HasChildNamed(const std::string& name) const {
    for (auto c : n_.children()) {
        if (name == c.name()) return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> Node::Attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto a : n_.attributes()) out.emplace_back(a.name(), a.value());
    return out;
}

std::optional<std::string> Node::Attribute(const std::string& name) const {
    auto a = n_.attribute(name.c_str());
    if (!a) return std::nullopt;
    return std::string(a.value());
}

bool Node::SetAttribute(const std::string& name, const std::string& value) {
    if (n_.type() != pugi::node_element || name.empty()) return false;
    auto a = n_.attribute(name.c_str());
    if (!a) a = n_.append_attribute(name.c_str());
    return a && a.set_value(value.c_str());
}

Node Node::AppendCopy(const Node& other) { return Node(n_.append_copy(other.n_)); }

bool Node::RemoveChild(const Node& child) { return n_.remove_child(child.n_); }

std::unique_ptr<Document> Document::LoadFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw XmlException("Could not find file '" + path + "'.");
    }
    auto doc = std::make_unique<Document>();
    auto r = doc->doc_.load_file(path.c_str(), kParseOptions);
    if (!r) {
        if (r.status == pugi::status_file_not_found || r.status == pugi::status_io_error) {
            throw XmlException("Could not read file '" + path + "': " + r.description());
        }
        throw XmlException(ParseError(r, " in '" + path + "'"));
    }
    return doc;
}

std::unique_ptr<Document> Document::Parse(const std::string& text) {
    auto doc = std::make_unique<Document>();
    auto r = doc->doc_.load_buffer(text.data(), text.size(), kParseOptions);
    if (!r) throw XmlException(ParseError(r, ""));
    return doc;
}

Node Document::FirstElement(const std::string& name) const {
    for (auto c : doc_.children()) {
        if (c.type() == pugi::node_element && name == c.name()) return Node(c);
    }
    return Node();
}

std::string Document::ToString() const {
    std::ostringstream out;
    doc_.save(out, "    ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

}  // namespace xml
