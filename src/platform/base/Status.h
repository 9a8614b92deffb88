#pragma once
// The outcome of an operation that reports a status and an error text instead of raising: ok, or a
// kind of failure with a message that says what failed and where.
//
// Plain value; any thread.
#include <string>
#include <utility>

namespace engine {

class Status {
public:
    enum class Kind { Ok, NotFound, InvalidData, Io, Network, Http, OutOfSpace, Cancelled, Failed };

    Status() = default;
    static Status Ok() { return {}; }
    static Status Error(Kind kind, std::string message) { return Status(kind, std::move(message)); }

    bool ok() const { return kind_ == Kind::Ok; }
    explicit operator bool() const { return ok(); }
    Kind kind() const { return kind_; }
    // Empty when ok.
    const std::string& message() const { return message_; }
    // "Ok", "NotFound", ... as the logs show them.
    static const char* KindName(Kind kind);

private:
    Status(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::Ok;
    std::string message_;
};

inline const char* Status::KindName(Kind kind) {
    switch (kind) {
        case Kind::Ok: return "Ok";
        case Kind::NotFound: return "NotFound";
        case Kind::InvalidData: return "InvalidData";
        case Kind::Io: return "Io";
        case Kind::Network: return "Network";
        case Kind::Http: return "Http";
        case Kind::OutOfSpace: return "OutOfSpace";
        case Kind::Cancelled: return "Cancelled";
        case Kind::Failed: return "Failed";
    }
    return "Failed";
}

}  // namespace engine
