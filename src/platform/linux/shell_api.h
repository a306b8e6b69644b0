// Shell calls of the Linux port.
#pragma once
