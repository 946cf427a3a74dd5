// The backup-scheduler program. Until its scheduling passes land it only tells what it is.
#include <cstdio>

int main() {
  std::puts("backup-scheduler: fires due backup profiles through the dashboard's API");
  std::puts("usage: backup-scheduler   (runs until stopped; reads the data folder from PROGRAMDATA)");
  return 0;
}
