#pragma once
// Exception types of the engine layer.
//
// Every error the launcher raises or catches derives from engine::Exception: a message, an optional
// inner exception, a data map (keys to optional texts; a missing value is "absent") and a stack text.
// The stack text is mutable because log handlers may merge script traces into it.
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace engine {

class Exception : public std::exception {
public:
    explicit Exception(std::string message = {}, std::shared_ptr<Exception> inner = nullptr);
    ~Exception() override = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    const std::shared_ptr<Exception>& InnerException() const { return inner_; }
    void SetInnerException(std::shared_ptr<Exception> inner) { inner_ = std::move(inner); }

    // Data entries; a key mapped to std::nullopt is present with an absent value.
    std::map<std::string, std::optional<std::string>>& Data() { return data_; }
    const std::map<std::string, std::optional<std::string>>& Data() const { return data_; }

    const std::string& StackTrace() const { return stack_; }
    void SetStackTrace(std::string stack) { stack_ = std::move(stack); }

    // Short type name as shown in log lines ("NullReferenceException").
    virtual const char* TypeName() const { return "Exception"; }
    // Deep copy keeping the dynamic type, for storing an exception as another's inner one.
    virtual std::shared_ptr<Exception> Clone() const { return std::make_shared<Exception>(*this); }
    [[noreturn]] virtual void Rethrow() const { throw *this; }

    // "TypeName: message", the way the default log handler writes an exception's first line.
    std::string ToString() const;

    // Converts whatever is in flight (engine::Exception or any std::exception) into an engine exception.
    static std::shared_ptr<Exception> FromCurrent();
    static std::shared_ptr<Exception> FromExceptionPtr(const std::exception_ptr& ep);

private:
    std::string message_;
    std::shared_ptr<Exception> inner_;
    std::map<std::string, std::optional<std::string>> data_;
    std::string stack_;
};

#define ENGINE_DECLARE_EXCEPTION(Name, Base)                                                  \
    class Name : public Base {                                                                \
        using BaseType_ = Base;                                                               \
    public:                                                                                   \
        using BaseType_::BaseType_;                                                           \
        const char* TypeName() const override { return #Name; }                               \
        std::shared_ptr<Exception> Clone() const override { return std::make_shared<Name>(*this); } \
        [[noreturn]] void Rethrow() const override { throw *this; }                           \
    };

ENGINE_DECLARE_EXCEPTION(SystemException, Exception)
ENGINE_DECLARE_EXCEPTION(NullReferenceException, SystemException)
ENGINE_DECLARE_EXCEPTION(ArgumentException, SystemException)
ENGINE_DECLARE_EXCEPTION(ArgumentNullException, ArgumentException)
ENGINE_DECLARE_EXCEPTION(InvalidOperationException, SystemException)
ENGINE_DECLARE_EXCEPTION(NotSupportedException, SystemException)
ENGINE_DECLARE_EXCEPTION(NotImplementedException, SystemException)
ENGINE_DECLARE_EXCEPTION(IOException, SystemException)
ENGINE_DECLARE_EXCEPTION(FileNotFoundException, IOException)
ENGINE_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException)
ENGINE_DECLARE_EXCEPTION(InvalidCastException, SystemException)
ENGINE_DECLARE_EXCEPTION(FormatException, SystemException)
ENGINE_DECLARE_EXCEPTION(UriFormatException, FormatException)
ENGINE_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException)
ENGINE_DECLARE_EXCEPTION(CryptographicException, SystemException)
ENGINE_DECLARE_EXCEPTION(OperationCanceledException, SystemException)
ENGINE_DECLARE_EXCEPTION(TimeoutException, SystemException)
ENGINE_DECLARE_EXCEPTION(OverflowException, SystemException)

// An argument outside its allowed range; carries the parameter's name.
class ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException(std::string paramName, std::string message);
    const std::string& ParamName() const { return param_; }
    const char* TypeName() const override { return "ArgumentOutOfRangeException"; }
    std::shared_ptr<Exception> Clone() const override {
        return std::make_shared<ArgumentOutOfRangeException>(*this);
    }
    [[noreturn]] void Rethrow() const override { throw *this; }

private:
    std::string param_;
};

}  // namespace engine
