// COFRALI: a pasta de trabalho .xlsx no Windows, que esta compilação não
// escreve: a libxlsxwriter não é compilada para ele.
#include "app_xlsx.h"

bool escrever_xlsx(const std::string&, Destino*, size_t* quantos, std::vector<std::string>*, std::vector<std::string>*,
                   std::string* erro) {
  *quantos = 0;
  *erro = "a versão para Windows não escreve a pasta de trabalho .xlsx: exporte para .csv, que qualquer planilha "
          "abre";
  return false;
}
