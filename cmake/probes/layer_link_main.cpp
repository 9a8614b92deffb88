// Links one layer whole with the layers it may use and nothing else: any symbol the layer's code
// needs from a layer it may not use is left undefined and the link fails.
int main() { return 0; }
