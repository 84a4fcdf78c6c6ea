// quorvid-frf: the averaged frequency response of force/response pairs.
int main() { return 1; }
