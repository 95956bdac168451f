// Putting a start-once global of the program back at the state it starts in: the object is ended and made again
// where it lives, so every field is reset (also one added later) and every pointer to it stays good.
#pragma once

#include <memory>

// Nothing may use the object meanwhile: its threads have ended and no other thread reads it.
template <class T>
void RemakeInPlace(T& object) {
    std::destroy_at(&object);
    std::construct_at(&object);
}
