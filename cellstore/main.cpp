// cellstore: the device's files on a PC (see 'cellstore --help').
#include "cellstore.h"

int main(int argc, char** argv) {
    return RunCellstore(argc, argv, stdout, stderr);
}
