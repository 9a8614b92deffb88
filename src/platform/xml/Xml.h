#pragma once
// A small XML document model over pugixml: load a file, walk children, read comments and attributes,
// copy nodes between documents, remove children, write the document back as text.
//
// Documents keep comments and the XML declaration (named "xml"); whitespace-only text between
// elements is dropped, so a node's children are its elements, comments and real text.
// A Node is a light handle into its document: it is valid only while that document lives.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/base/Exception.h"

namespace xml {

// Raised for files that cannot be read or parsed; the message says why.
ENGINE_DECLARE_EXCEPTION(XmlException, engine::FormatException)

enum class NodeKind { None, Document, Element, Comment, Declaration, Text, Other };

class Node {
public:
    Node() = default;
    explicit Node(pugi::xml_node n) : n_(n) {}

    explicit operator bool() const { return static_cast<bool>(n_); }
    bool operator==(const Node& o) const { return n_ == o.n_; }

    NodeKind Kind() const;
    bool IsElement() const { return Kind() == NodeKind::Element; }
    bool IsComment() const { return Kind() == NodeKind::Comment; }
    // Element and declaration names ("xml" for a declaration); empty for comments and text.
    std::string Name() const { return n_.name(); }
    // A comment's text between its delimiters (blanks included), or a text node's characters.
    std::string Value() const { return n_.value(); }

    std::vector<Node> Children() const;
    size_t ChildCount() const;
    Node FirstChild() const { return Node(n_.first_child()); }
    Node LastChild() const { return Node(n_.last_child()); }
    // The first child element called `name`, or an empty node.
    Node FirstChildElement(const std::string& name) const;
    bool HasChildNamed(const std::string& name) const;

    // Attributes in document order, as (qualified name, value).
    std::vector<std::pair<std::string, std::string>> Attributes() const;
    std::optional<std::string> Attribute(const std::string& name) const;
    // Sets (or adds) the attribute; false when this is not an element.
    bool SetAttribute(const std::string& name, const std::string& value);

    // Appends a deep copy of `other` (which may belong to another document) as the last child.
    Node AppendCopy(const Node& other);
    bool RemoveChild(const Node& child);

    pugi::xml_node raw() const { return n_; }

private:
    pugi::xml_node n_;
};

class Document {
public:
    // Loads the file into a new document; raises XmlException when it is missing or malformed.
    static std::unique_ptr<Document> LoadFile(const std::string& path);
    static std::unique_ptr<Document> Parse(const std::string& text);

    Node Root() const { return Node(doc_.root()); }
    Node FirstChild() const { return Node(doc_.first_child()); }
    // The first top-level element called `name`, or an empty node.
    Node FirstElement(const std::string& name) const;

    // The document as indented text, declaration included when the document has one.
    std::string ToString() const;

private:
    pugi::xml_document doc_;
};

}  // namespace xml
