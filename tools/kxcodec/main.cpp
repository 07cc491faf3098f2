#include "exchange/exchange_file/lite_page_codec.h"

int main() { return 1; }
