#include "krompreview/preview.h"

int main() { return 0; }
