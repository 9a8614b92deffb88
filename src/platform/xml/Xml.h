#pragma once
// A small XML document model over pugixml: load a file, walk children, read comments and attributes,
// copy nodes between documents, remove children, write the document back as text.
//
// Documents keep everything pugixml can hold, so that a document written back differs from the file
// it was loaded from only where it was changed: the XML declaration (named "xml") and the file's
// encoding (UTF-8 with or without a byte-order mark, UTF-16, UTF-32, Latin-1), the DOCTYPE with its
// entity declarations, processing instructions, comments, line ends, and the whitespace between
// nodes. Entity references (predefined, numeric and declared ones) are kept as written; attribute and
// text values are read with the predefined and numeric references decoded. What pugixml cannot keep:
// attributes are written in double quotes with single spaces between them.
//
// Whitespace-only text is kept in the document but is not a child in this model: Children(),
// ChildCount(), FirstChild() and LastChild() see elements, comments, declarations, processing
// instructions and real text only.
// A Node is a light handle into its document: it is valid only while that document lives.
// Nothing here is thread-safe; a document and its nodes belong to one thread at a time.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/base/Exception.h"
#include "platform/files/FileSystem.h"

namespace xml {

// Raised for files that cannot be read or parsed; the message says why.
ENGINE_DECLARE_EXCEPTION(XmlException, engine::FormatException)

// The deepest nesting of elements a document may have (its root element is level 1); deeper
// documents are refused when they are loaded, before anything walks them.
inline constexpr int kMaxDepth = 256;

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
    // A comment's text between its delimiters (blanks included), or a text node's characters (with
    // predefined and numeric references decoded).
    std::string Value() const;

    std::vector<Node> Children() const;
    size_t ChildCount() const;
    Node FirstChild() const;
    Node LastChild() const;
    // The first child element called `name`, or an empty node.
    Node FirstChildElement(const std::string& name) const;
    bool HasChildNamed(const std::string& name) const;

    // Attributes in document order, as (qualified name, value).
    std::vector<std::pair<std::string, std::string>> Attributes() const;
    std::optional<std::string> Attribute(const std::string& name) const;
    // Sets (or adds) the attribute; false when this is not an element. The value is escaped on writing.
    bool SetAttribute(const std::string& name, const std::string& value);
    // The parent node (the document node for a root element), or an empty node.
    Node Parent() const { return Node(n_.parent()); }

    // Appends a deep copy of `other` (which may belong to another document) as the last child. When
    // the children stand on lines of their own, the copy gets a line of its own with the same
    // indentation, placed before the whitespace that closes this element.
    Node AppendCopy(const Node& other);
    // Removes the child together with the whitespace right before it (its line's indentation).
    bool RemoveChild(const Node& child);

    pugi::xml_node raw() const { return n_; }

private:
    pugi::xml_node n_;
};

class Document {
public:
    // Loads the file from `files` (an engine's, engine::CurrentFiles) into a new document; raises
    // XmlException when it is missing, unreadable or malformed, or holds no element.
    static std::unique_ptr<Document> LoadFile(const std::string& path, files::FileSystem& files = files::Disk());
    // Parses UTF-8 text; raises XmlException like LoadFile.
    static std::unique_ptr<Document> Parse(const std::string& text);

    Node Root() const { return Node(doc_.root()); }
    Node FirstChild() const;
    // The first top-level element called `name`, or an empty node.
    Node FirstElement(const std::string& name) const;

    // The document as UTF-8 text, laid out as it was loaded; the declaration is included when the
    // document has one (none is added).
    std::string ToString() const;
    // The document's bytes in the encoding it was loaded in (with its byte-order mark if it had one),
    // ready to be written back to its file.
    std::string Serialize() const;

private:
    void Load(const char* data, size_t size, const std::string& where);

    pugi::xml_document doc_;
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
    bool bom_ = false;
};

}  // namespace xml
