#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& error) {
    // A bare name would be searched for along the system's DLL path; a plug-in is always a file.
    const std::string file = path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
    // A library that does not load is reported to the caller, never put up in a message box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryA(file.c_str());
    const DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) {
        error = "cannot load " + path + " (Windows error " + std::to_string(code) + ")";
    }
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* openLibrary(const std::string& path, std::string& error) {
    // A bare name would be searched for on the library path; a plug-in is always a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
void closeLibrary(void* handle) {
    dlclose(handle);
}
#endif

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error) {
    void* handle = openLibrary(path, error);
    if (handle == nullptr) {
        return nullptr;
    }
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    library->libraryPath = path;
    library->handle = handle;
    library->propertiesEntry =
        reinterpret_cast<GetModulePropertiesEntry>(findSymbol(handle, "getModuleProperties"));
    library->makeEntry = reinterpret_cast<MakeModuleEntry>(findSymbol(handle, "makeModule"));
    if (library->propertiesEntry == nullptr || library->makeEntry == nullptr) {
        error = path + " is not a module plug-in: it does not export " +
                (library->propertiesEntry == nullptr ? "getModuleProperties" : "makeModule");
        return nullptr;
    }
    return library;
}

PluginLibrary::~PluginLibrary() {
    if (handle != nullptr) {
        closeLibrary(handle);
    }
}

void* PluginLibrary::symbol(const char* name) const {
    return findSymbol(handle, name);
}

}  // namespace host
