// Runs one shell command in a hidden console and captures its output.
