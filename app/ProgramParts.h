#pragma once

// The parts of the program that the start-up's caller wires together: the
// TLS library's start, the collectors the report job creates and the PDF
// assembly. Both the program and its window module call this once, first
// thing (with FIPS=enforce and no FIPS provider the process ends here with
// exit code 1).
void ConnectProgramParts();
