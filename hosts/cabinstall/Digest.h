// The SHA-256 digests an install keeps of what it placed, so that removal can tell whether it is still that.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace cabinstall {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* bytes, size_t size);
    // The digest of everything added, in lower-case hex.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

std::string Sha256Of(const void* bytes, size_t size);

}  // namespace cabinstall
