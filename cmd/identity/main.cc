// The identity command's entry point; its run arrives with the command-run work.
int main() { return 0; }
