// Work in progress.
namespace zr {}
