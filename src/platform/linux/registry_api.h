// Registry calls of the Linux port (declared here, implemented over an SQLite store).
#pragma once
