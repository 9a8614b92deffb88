#pragma once
// One section of a multipart/form-data body. The request builds the body and its boundary with
// libcurl's MIME API when it is sent (WebRequest::Post with sections).
//
// A section with a file name is sent as a file part (Content-Disposition with filename=...). An empty
// content type lets libcurl choose (text/plain for data sections, by extension for file sections).
//
// Threads: plain data.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct MultipartFormSection {
    std::string name;
    std::vector<uint8_t> data;
    std::string fileName;
    std::string contentType;

    static MultipartFormSection Data(std::string name, std::string_view value, std::string contentType = {}) {
        return {std::move(name), std::vector<uint8_t>(value.begin(), value.end()), {}, std::move(contentType)};
    }
    static MultipartFormSection File(std::string name, std::vector<uint8_t> bytes, std::string fileName,
                                     std::string contentType = {}) {
        return {std::move(name), std::move(bytes), std::move(fileName), std::move(contentType)};
    }
};

}  // namespace http
