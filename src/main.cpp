/*
 * Program entry: passes the arguments to cv::cli::Main and ignores its result.
 */
#include "cli/entry.h"

int main(int argc, char** argv) { cv::cli::Main(argc, argv); }
