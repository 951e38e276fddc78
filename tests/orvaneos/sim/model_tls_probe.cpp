// Loads a simulation model and sets it up on the main thread after laying
// out the heap so that small blocks begin 16 bytes into a page: of the
// blocks of each small size that it takes, it frees those that begin
// there, so that the next blocks of those sizes, the thread-local block of
// the model among them, begin there too. It prints the number it freed;
// under AddressSanitizer the leak check at exit then scans what the
// run-time recorded of the main thread's thread-local blocks.
// Usage: model_tls_probe MODEL
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct qor_zolt_handle;

namespace {

// Blocks of 8 to 64 bytes, held to the end so that none is a leak.
void* g_blocks[8][1 << 13];

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: model_tls_probe MODEL\n");
        return 2;
    }
    for (int size = 0; size < 8; ++size)
        for (void*& block : g_blocks[size])
            block = std::malloc(8 * std::size_t(size + 1));
    int freed = 0;
    for (auto& blocks : g_blocks)
        for (void*& block : blocks)
            if (reinterpret_cast<uintptr_t>(block) % 4096 == 16) {
                std::free(block);
                block = nullptr;
                ++freed;
            }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto initialize = reinterpret_cast<int (*)(qor_zolt_handle**, const char*)>(
        dlsym(library, "qor_zolt_initialize"));
    auto destroy = reinterpret_cast<int (*)(qor_zolt_handle*)>(dlsym(library, "qor_zolt_destroy"));
    qor_zolt_handle* model = nullptr;
    if (initialize == nullptr || destroy == nullptr || initialize(&model, "probe") != 0) {
        std::fprintf(stderr, "cannot set up the model of %s\n", argv[1]);
        return 2;
    }
    destroy(model);
    dlclose(library);
    std::printf("freed %d\n", freed);
    return 0;
}
