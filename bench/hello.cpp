// The start-up yardstick: the smallest C++ program that writes a line with the streams.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
