#pragma once
// Where the running application is installed.
//
// The base directory defaults to the folder of the running executable, with a trailing "/". A host
// that runs tooling on behalf of another installation (an editor host, a test) may point it elsewhere.
#include <string>

namespace engine {

// The application's base directory, always ending in "/".
std::string ApplicationBaseDirectory();
// Replaces the base directory for the rest of the run (a trailing "/" is added when missing);
// an empty text goes back to the executable's folder.
void SetApplicationBaseDirectory(const std::string& directory);

}  // namespace engine
