/// The port access library: everything a tool needs to reach a port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stropts.h>
#include <unistd.h>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/dlpi_print.h"
#include "portaccess/dlpi_requests.h"
#include "portaccess/port_stats.h"
#include "portaccess/report.h"
#include "portaccess/scc_mode.h"
