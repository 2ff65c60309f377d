#include "app.h"

int main() { return executar_programa(); }
