// The vm50 strategy adds nothing to the vm40 one but its class.
#include "nfe/kroNFE50Intf.h"
