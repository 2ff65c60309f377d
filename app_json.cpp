// COFRALI: um arquivo inteiro, pelo leitor rápido e, se ele desiste, pelo
// geral (app_json.h). A escolha é só esta: o que cada leitor entende está no
// par dele.
#include "app_json.h"

#include "app_json_forma.h"

#include <simdjson.h>

#include <string_view>

// Lê o arquivo inteiro, do começo, e o entrega ao leitor geral.
static bool ler_com_o_leitor_geral(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro) {
  int64_t medido = arquivo.voltar_ao_comeco() ? arquivo.medir() : -1;
  if (medido < 0) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t tamanho = static_cast<size_t>(medido);
  char* buffer = arquivo.obter_memoria(tamanho + simdjson::SIMDJSON_PADDING);
  if (buffer == nullptr) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t lidos = 0;
  while (lidos < tamanho) {
    ptrdiff_t n = arquivo.ler(buffer + lidos, tamanho - lidos);
    if (n < 0) {
      *erro = arquivo.explicar_falha();
      return false;
    }
    if (n == 0) break;  // o arquivo encolheu enquanto era lido
    lidos += static_cast<size_t>(n);
  }
  return decodificar_com_folga(buffer, lidos, tamanho + simdjson::SIMDJSON_PADDING, visitar, erro);
}

// Um arquivo que não começa com '[' (depois dos espaços e da marca de ordem
// de bytes) não pode ser uma lista: é recusado olhando só o começo, sem ler
// gigabytes para a memória. Devolve false com *erro nesse caso.
static bool comecar_como_lista(const ArquivoParaLer& arquivo, std::string* erro) {
  char bloco[4096];
  bool primeiro = true;
  if (!arquivo.voltar_ao_comeco()) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  for (;;) {
    ptrdiff_t lidos = arquivo.ler(bloco, sizeof bloco);
    if (lidos < 0) {
      *erro = arquivo.explicar_falha();
      return false;
    }
    std::string_view trecho(bloco, static_cast<size_t>(lidos));
    if (primeiro && trecho.starts_with(MARCA_BOM)) trecho.remove_prefix(MARCA_BOM.size());
    primeiro = false;
    size_t inicio = trecho.find_first_not_of(" \t\r\n");
    if (lidos == 0 || inicio != std::string_view::npos)
      return descrever_comeco_que_nao_e_lista(lidos == 0 ? std::string_view() : trecho.substr(inicio), erro);
  }
}

bool ler_registros(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro) {
  if (!arquivo.voltar_ao_comeco()) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t entregues;
  switch (percorrer_forma_canonica(arquivo.ler, visitar, &entregues)) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = arquivo.explicar_falha(); return false;
    case LeituraCanonica::desvio: break;
  }
  if (entregues == 0 && !comecar_como_lista(arquivo, erro)) return false;
  auto entregar_o_resto = [&](Investimento& investimento, std::string_view como_gravado) {
    if (entregues > 0) --entregues;
    else visitar(investimento, como_gravado);
  };
  return ler_com_o_leitor_geral(arquivo, entregar_o_resto, erro);
}
