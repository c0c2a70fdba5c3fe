// Objects that a program makes and frees and that each thread selects one at a time:
// the label library's sessions and the port library's contexts.
//
// The registry knows every object made and not yet freed, what each thread selected
// (nullptr: the process's default object, which the registry does not own), and how
// many threads hold each object selected. A thread that ends gives its selection back,
// so a thread pool that selected a session and went away never pins it. T keeps the
// count itself: `int selections`, read and written only under the registry's lock; and
// may say that a call is running on it with `bool busy() const`.
#pragma once

#include <mutex>
#include <new>
#include <unordered_set>

namespace krom_sel {

// Why an object could not be freed or selected.
enum class Refusal {
    None,
    NotLive,  // never made here, or freed already
    InUse,    // selected by another thread, or a call is running on it
};

template <typename T>
class Registry {
public:
    // A new object, or nullptr when memory ran out.
    static T* make() {
        T* object = new (std::nothrow) T;
        if (object == nullptr) return nullptr;
        try {
            const std::lock_guard<std::mutex> hold(shared().lock);
            shared().live.insert(object);
        } catch (...) {
            delete object;
            return nullptr;
        }
        return object;
    }

    // Takes the object out of the registry so that the caller may free it. The calling
    // thread's own selection of it goes back to the default; another thread's refuses.
    static Refusal unlink(T* object) {
        const std::lock_guard<std::mutex> hold(shared().lock);
        if (object == nullptr || shared().live.count(object) == 0) return Refusal::NotLive;
        const int mine = t_slot.selected == object ? 1 : 0;
        if (object->selections > mine) return Refusal::InUse;
        if constexpr (requires { object->busy(); }) {
            if (object->busy()) return Refusal::InUse;
        }
        if (mine != 0) {
            t_slot.selected = nullptr;
            t_fast = nullptr;
            object->selections = 0;
        }
        shared().live.erase(object);
        return Refusal::None;
    }

    // Makes the object (nullptr: the default) the calling thread's selection and returns
    // the one it replaces. An object not made here changes nothing: the result is then
    // the selection that stays, and refusal says why.
    static T* select(T* object, Refusal& refusal) {
        refusal = Refusal::None;
        const std::lock_guard<std::mutex> hold(shared().lock);
        T* previous = t_slot.selected;
        if (object != nullptr && shared().live.count(object) == 0) {
            refusal = Refusal::NotLive;
            return previous;
        }
        if (previous == object) return previous;
        if (previous != nullptr) --previous->selections;
        if (object != nullptr) ++object->selections;
        t_slot.selected = object;
        t_fast = object;
        return previous;
    }

    // The calling thread's selection; nullptr for the default. No lock: only this thread
    // changes it, and an object selected cannot be freed by another.
    static T* selected() { return t_fast; }

private:
    struct Shared {
        std::mutex lock;
        std::unordered_set<T*> live;
    };
    // Never destroyed: threads that end after the program's static objects went still
    // give their selections back here.
    static Shared& shared() {
        static Shared* s = new Shared;
        return *s;
    }

    // The thread's selection as the registry counts it; given back when the thread ends.
    struct Slot {
        T* selected = nullptr;
        ~Slot() {
            if (selected == nullptr) return;
            const std::lock_guard<std::mutex> hold(shared().lock);
            --selected->selections;
        }
    };
    static inline thread_local Slot t_slot;
    // The same pointer without the cost of a thread-local object with a destructor.
    static inline thread_local T* t_fast = nullptr;
};

}  // namespace krom_sel
