// Does nothing: the start-up of a static program, the floor that pc_benchmark sets pcemu beside.
int main() { return 0; }
