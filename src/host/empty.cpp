// Keeps an otherwise empty library linkable.
