// The shared engine library is made of the engine libraries' objects; it has no source of its own.
