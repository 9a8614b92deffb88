#pragma once
// Channel adapters: placeholders for per-channel behaviour; they carry none yet.

namespace QXSDK {
class QXAdapter {
public:
    QXAdapter() = default;
};
}  // namespace QXSDK

namespace QXSDK::SDKAdapter {
class QXCNAdapter {
public:
    QXCNAdapter() = default;
};
class QXHWAdapter {
public:
    QXHWAdapter() = default;
};
class M4399Adapter {
public:
    M4399Adapter() = default;
};
class TapAdapter {
public:
    TapAdapter() = default;
};
}  // namespace QXSDK::SDKAdapter
