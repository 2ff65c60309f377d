// Qualquer nome UTF-8 válido passa pelo arquivo sem mudar, a forma de texto
// das mensagens nunca deixa chegar ao terminal um byte de controle e a
// largura de um nome na tabela é a do texto escrito nela.
#include "app_json.h"
#include "app_texto.h"

#include <utf8proc.h>

#include <cstdlib>
#include <string>

namespace {

bool eh_utf8_valido(const std::string& texto) {
  for (size_t pos = 0; pos < texto.size();) {
    utf8proc_int32_t caractere;
    auto tamanho = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + pos),
                                    static_cast<utf8proc_ssize_t>(texto.size() - pos), &caractere);
    if (tamanho <= 0) return false;
    pos += static_cast<size_t>(tamanho);
  }
  return true;
}

void exigir_seguro_para_terminal(const std::string& texto) {
  if (!eh_utf8_valido(texto)) std::abort();
  for (unsigned char c : texto)
    if (c < 0x20 || c == 0x7f) std::abort();
  // Nem controles C1 (U+0080 a U+009F), que alguns terminais obedecem.
  for (size_t i = 0; i + 1 < texto.size(); ++i)
    if (static_cast<unsigned char>(texto[i]) == 0xc2 && static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(texto[i + 1]) <= 0x9f)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string nome(reinterpret_cast<const char*>(dados), tamanho);
  exigir_seguro_para_terminal(citar_texto(nome));
  const std::string escapado = escapar_nao_imprimiveis(nome);
  exigir_seguro_para_terminal(escapado);
  // A listagem mede cada nome de passagem, aos blocos; a medida tem de ser
  // a do texto que ela escreve, contada caractere a caractere.
  std::string rascunho;
  if (medir_nome_escapado(nome, &rascunho) != medir_largura(escapado)) std::abort();
  if (!eh_utf8_valido(nome)) return 0;
  std::vector<Investimento> lida;
  std::string erro;
  if (!decodificar_investimentos(codificar_investimentos({{1, nome, 2, {}}}), &lida, &erro)) std::abort();
  if (lida.size() != 1 || lida[0].nome != nome) std::abort();
  return 0;
}
