// Placeholder entry point until the command tree lands.
int main() { return 1; }
