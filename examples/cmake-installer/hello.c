/* The application the example installs. */
#include <stdio.h>

int main(void) {
    printf("Hello from the Pagevine example, version %s\n", HELLO_VERSION);
    return 0;
}
