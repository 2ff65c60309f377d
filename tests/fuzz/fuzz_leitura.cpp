// Bytes quaisquer como arquivo de dados: o leitor devolve uma lista ou um
// erro explicado, nunca quebra; o que ele aceita, gravado e lido de novo, dá a
// mesma lista e os mesmos bytes; e o leitor rápido da forma canônica concorda
// com ele, tanto nos bytes quaisquer quanto na forma gravada.
#include "app_json.h"
#include "../chaves_de_teste.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

bool iguais(const Investimento& a, const Investimento& b) {
  return a.id == b.id && a.nome == b.nome && a.valor == b.valor && a.outros.empty() && b.outros.empty();
}

// O texto aos pedaços de `pedaco` bytes, como read() os entregaria.
LerPedaco ler_de(std::string_view texto, size_t pedaco) {
  return [texto, pedaco, posicao = size_t{0}](char* destino, size_t espaco) mutable {
    size_t n = std::min({pedaco, espaco, texto.size() - posicao});
    std::memcpy(destino, texto.data() + posicao, n);
    posicao += n;
    return static_cast<ptrdiff_t>(n);
  };
}

// O leitor rápido entrega um começo da lista que o geral lê (toda ela, se
// aceita o texto), cada registro com o texto que a gravação escreveria para
// ele, em pedaços de qualquer tamanho; e nunca aceita o que o geral recusa.
// Com e sem as instruções largas, onde a CPU as tem: o mesmo resultado.
// Só com o nome do primeiro, o leitor chega ao mesmo resultado no mesmo
// registro, com os mesmos textos gravados, ids e valores, e os outros nomes
// vazios.
void conferir_sem_nomes(std::string_view texto, size_t pedaco, LeituraCanonica resultado, size_t entregues) {
  std::vector<std::pair<Investimento, std::string>> com, sem;
  auto guardar_em = [](std::vector<std::pair<Investimento, std::string>>* vistos) {
    return [vistos](const Investimento& investimento, std::string_view como_gravado) {
      vistos->emplace_back(investimento, std::string(como_gravado));
    };
  };
  size_t quantos = 0;
  if (percorrer_forma_canonica(ler_de(texto, pedaco), guardar_em(&com), &quantos) != resultado) std::abort();
  if (percorrer_forma_canonica(ler_de(texto, pedaco), guardar_em(&sem), &quantos, 1) != resultado ||
      quantos != entregues || sem.size() != com.size())
    std::abort();
  for (size_t i = 0; i < sem.size(); ++i) {
    const Investimento& a = com[i].first;
    const Investimento& b = sem[i].first;
    if (a.id != b.id || a.valor != b.valor || com[i].second != sem[i].second) std::abort();
    if (b.nome != (i < 1 ? a.nome : std::string())) std::abort();
  }
}

void conferir_leitor_rapido(std::string_view texto, bool aceito, const std::vector<Investimento>& lista) {
  for (bool largas : {false, true})
  for (size_t pedaco : {texto.size() + 1, size_t{1}, size_t{5}}) {
    usar_instrucoes_largas(largas);
    size_t entregues = 0, vistos = 0;
    auto conferir = [&](const Investimento& investimento, std::string_view como_gravado) {
      if (aceito && (vistos >= lista.size() || !iguais(investimento, lista[vistos]))) std::abort();
      std::string sozinho = codificar_investimentos({investimento});
      if (std::string_view(sozinho).substr(1, sozinho.size() - 2) != como_gravado) std::abort();
      ++vistos;
    };
    LeituraCanonica resultado = percorrer_forma_canonica(ler_de(texto, pedaco), conferir, &entregues);
    bool rapido = resultado == LeituraCanonica::aceita;
    if (resultado == LeituraCanonica::falha || entregues != vistos || (rapido && !aceito)) std::abort();
    if (rapido && (entregues != lista.size() || codificar_investimentos(lista) != texto)) std::abort();
    conferir_sem_nomes(texto, pedaco, resultado, entregues);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string_view conteudo(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<Investimento> lista;
  std::string erro;
  bool aceito = decodificar_investimentos(conteudo, &lista, &erro);
  if (!aceito && erro.empty()) std::abort();  // toda recusa se explica
  conferir_leitor_rapido(conteudo, aceito, lista);
  if (!aceito) return 0;

  const std::string gravado = codificar_investimentos(lista);
  std::vector<Investimento> relida;
  if (!decodificar_investimentos(gravado, &relida, &erro)) std::abort();
  if (codificar_investimentos(relida) != gravado || relida.size() != lista.size()) std::abort();
  for (size_t i = 0; i < lista.size(); ++i)
    if (relida[i].id != lista[i].id || relida[i].nome != lista[i].nome || relida[i].valor != lista[i].valor)
      std::abort();
  for (unsigned char c : gravado)
    if (c < 0x20 || c > 0x7e) std::abort();  // a forma gravada é só ASCII imprimível

  // Sem membros extras, a forma gravada é toda do leitor rápido.
  bool sem_extras = true;
  for (const Investimento& investimento : relida) sem_extras = sem_extras && investimento.outros.empty();
  size_t entregues = 0;
  auto nada = [](const Investimento&, std::string_view) {};
  if (sem_extras && percorrer_forma_canonica(ler_de(gravado, gravado.size()), nada, &entregues) !=
                        LeituraCanonica::aceita)
    std::abort();
  if (sem_extras) conferir_leitor_rapido(gravado, true, relida);

  // Cortada na primeira divisa, a forma gravada se lê em dois pedaços, cada
  // um por si, que juntos entregam a lista inteira, na ordem.
  Divisa divisa;
  if (sem_extras && achar_divisa(gravado, &divisa)) {
    std::vector<Investimento> juntos;
    auto juntar = [&](const Investimento& investimento, std::string_view) { juntos.push_back(investimento); };
    std::string_view inteiro(gravado);
    if (percorrer_pedaco_canonico(ler_de(inteiro.substr(0, divisa.fim_do_anterior), 3), true, false, juntar,
                                  &entregues) != LeituraCanonica::aceita ||
        percorrer_pedaco_canonico(ler_de(inteiro.substr(divisa.comeco_do_seguinte), 7), false, true, juntar,
                                  &entregues) != LeituraCanonica::aceita)
      std::abort();
    if (juntos.size() != relida.size()) std::abort();
    for (size_t i = 0; i < juntos.size(); ++i)
      if (!iguais(juntos[i], relida[i])) std::abort();
  }
  return 0;
}
