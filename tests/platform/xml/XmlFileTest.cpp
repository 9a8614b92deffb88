#include <gtest/gtest.h>

#include <string>

#include "platform/files/MemoryFileSystem.h"
#include "platform/xml/Xml.h"

// Documents are read through the file system they are given: found, missing and unreadable files
// on memory files, none of which exists on the disk.
TEST(XmlFileTest, LoadFileReadsThroughTheGivenFileSystem) {
    files::MemoryFileSystem memory;
    memory.CreateFolders("/xml");
    memory.Write("/xml/doc.xml", "<root><child name=\"a\"/></root>");
    memory.Write("/xml/broken.xml", "<root>");
    memory.Write("/xml/locked.xml", "<root/>");
    memory.FailReads("/xml/locked.xml");

    auto doc = xml::Document::LoadFile("/xml/doc.xml", memory);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->FirstChild().Name(), "root");

    struct Case {
        const char* file;
        const char* error;
    };
    for (const Case c : {Case{"/xml/none.xml", "Could not find file '/xml/none.xml'."},
                         Case{"/xml/locked.xml", "Could not read file '/xml/locked.xml'."},
                         Case{"/xml/broken.xml", "/xml/broken.xml"}}) {
        SCOPED_TRACE(c.file);
        try {
            xml::Document::LoadFile(c.file, memory);
            ADD_FAILURE() << "loaded";
        } catch (const xml::XmlException& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The disk is not asked.
    EXPECT_THROW(xml::Document::LoadFile("/xml/doc.xml"), xml::XmlException);
}
