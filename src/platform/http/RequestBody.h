#pragma once
// The body a POST or PUT request sends: raw bytes with their content type.
//
// The content type goes out as the request's Content-Type header unless the request sets that
// header itself; an empty content type sends no Content-Type header at all.
//
// Threads: plain data.
#include <cstdint>
#include <string>
#include <vector>

namespace http {

class RawRequestBody {
public:
    explicit RawRequestBody(std::vector<uint8_t> data, std::string contentType = {})
        : data_(std::move(data)), contentType_(std::move(contentType)) {}
    const std::vector<uint8_t>& data() const { return data_; }
    const std::string& contentType() const { return contentType_; }
    void set_contentType(std::string type) { contentType_ = std::move(type); }

private:
    std::vector<uint8_t> data_;
    std::string contentType_;
};

}  // namespace http
