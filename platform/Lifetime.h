#pragma once
// The two tools of the lifetime rule stated in platform/Application.h: a release that waits
// for the loop, and a token that tells posted work whether its owner still exists.

#include <memory>
#include <vector>

#include "platform/Application.h"

// Destroys Object from the loop, after the handler that let it go has returned: the object
// may be the very one whose handler is running now.
template <typename T> void ReleaseLater(std::unique_ptr<T> Object) {
    if (!Object) return;
    // Post takes a copyable callable; the shared holder carries the one owner across.
    auto Held = std::make_shared<std::unique_ptr<T>>(std::move(Object));
    Application().Post([Held] { Held->reset(); });
}

template <typename T> void ReleaseLater(std::vector<std::unique_ptr<T>> Objects) {
    if (Objects.empty()) return;
    auto Held = std::make_shared<std::vector<std::unique_ptr<T>>>(std::move(Objects));
    Application().Post([Held] { Held->clear(); });
}

// What posted work keeps of its owner's token: whether the owner still exists. Copies are
// cheap and may be made on any thread (a lookup worker hands one back through Post); Alive
// is asked on the loop's thread, where the owner dies.
class TLifeWatch {
public:
    bool Alive() const { return !FToken.expired(); }

private:
    friend class TLifeToken;
    explicit TLifeWatch(std::weak_ptr<char> Token) : FToken(std::move(Token)) {}
    std::weak_ptr<char> FToken;
};

// Held by an object that posts work with `this` in it; the work first asks its watch. The
// token ends with its owner, so it is declared last among the owner's fields: it ends first.
class TLifeToken {
public:
    TLifeToken() : FToken(std::make_shared<char>()) {}
    TLifeToken(const TLifeToken&) = delete;
    TLifeToken& operator=(const TLifeToken&) = delete;

    TLifeWatch Watch() const { return TLifeWatch(FToken); }

private:
    std::shared_ptr<char> FToken;
};
