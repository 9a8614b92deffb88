#pragma once
// Checks for names that come from package files (manifests, version files) before any path is built
// from them, so that a damaged or hostile manifest cannot reach outside its package folder.
//
// A plain file name is 1 to 200 bytes of letters, digits, '.', '_' and '-', is not "." or "..",
// does not start with '.' and holds no "..": no separators, no NUL, no absolute or drive paths.
// Package names and version texts follow the same rule (both become parts of file names).
// Callable from any thread.
#include <string>
#include <string_view>

#include "platform/base/Exception.h"

namespace bundles {

// Raised for malformed package files (bundle, manifest, version file, hash file) and unsafe names.
ENGINE_DECLARE_EXCEPTION(PackageFormatException, engine::FormatException)

bool IsPlainFileName(std::string_view name);

// Raises PackageFormatException naming `what` ("bundle name") when `name` is not a plain file name.
void CheckPlainFileName(std::string_view name, std::string_view what);

// Printable form of a name for error texts: control bytes and NUL shown as \xNN, cut at 80 bytes.
std::string Printable(std::string_view name);

}  // namespace bundles
