/* The empty static program: what starting a process costs at all. */
int main(void) { return 0; }
