// Filled in by the key-file work.
